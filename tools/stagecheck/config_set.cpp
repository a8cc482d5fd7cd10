/*
 * Checks the SECTION.KEY VALUE words of config set, hands the pairs to setupkit for judging and
 * writing, and prints the outcome. CheckSetArguments has to pass before SetFromArguments runs,
 * since the second resolves the same key names without testing the result. Typed pairs and the
 * machine settings both end in a SetOutcome, which PrintSetOutcome prints and whose status is
 * returned.
 */
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "setupkit/machine_flow.h"
#include "setupkit/settings_file.h"
#include "setupkit/settings_write.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/console.h"

namespace stagecheck {
namespace {

using setupkit::FindKey;
using setupkit::KeyName;
using setupkit::KeyValue;
using setupkit::SetOutcome;

std::string KnownKeys() {
    std::string names;
    for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
        names += (names.empty() ? "" : ", ") + KeyName(k.id);
    }
    return names;
}

}  // namespace

bool CheckSetArguments(const std::vector<std::wstring>& args, std::string* problem) {
    if (args.empty() || args.size() % 2 != 0) {
        *problem =
            "config set needs pairs of a key and its value: config set SECTION.KEY VALUE "
            "[SECTION.KEY VALUE ...]";
        return false;
    }
    // One flag per key, indexed by what the name resolves to, so a repeat is caught whatever its
    // spelling.
    bool seen[ondak::kSettingKeyCount] = {};
    for (std::size_t i = 0; i < args.size(); i += 2) {
        ondak::SettingKey key = ondak::SettingKey::PortName;
        if (!FindKey(args[i], &key)) {
            *problem = "config set: unknown key " + hostkit::Utf8(args[i]) +
                       " (the keys: " + KnownKeys() + ")";
            return false;
        }
        if (seen[static_cast<int>(key)]) {
            *problem = "config set: " + KeyName(key) + " is given twice";
            return false;
        }
        seen[static_cast<int>(key)] = true;
    }
    return true;
}

int SetFromArguments(const std::vector<std::wstring>& args, const setupkit::SetRequest& how) {
    std::vector<KeyValue> values;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        KeyValue v{ondak::SettingKey::PortName, args[i + 1]};
        // The result is not tested here: an unknown name would leave PortName in v.key, so args
        // must have passed CheckSetArguments.
        FindKey(args[i], &v.key);
        values.push_back(v);
    }
    const SetOutcome done = setupkit::SetSettings(values, how);
    PrintSetOutcome(done);
    return done.status;
}

int TakeMachineSettings() {
    const SetOutcome done =
        setupkit::ApplyMachineSettings(setupkit::RegistryStore(), false, setupkit::Face::Console);
    PrintSetOutcome(done);
    return done.status;
}

void PrintSetOutcome(const SetOutcome& done) {
    for (const std::string& line : done.lines) Result(line);
    for (const std::string& line : done.errors) {
        // A line led by two spaces continues the error before it; its indent is cut because
        // ErrMore indents by itself.
        if (line.rfind("  ", 0) == 0) {
            ErrMore(line.substr(2));
        } else {
            Err(line);
        }
    }
}

}  // namespace stagecheck
