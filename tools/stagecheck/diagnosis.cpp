/*
 * Turns a diagnosis into stderr lines and hands back its exit status, so that a caller can report
 * and return in one step.
 */
#include "stagecheck/diagnosis.h"

#include <cstdio>
#include <cstring>

#include "hostkit/hostkit.h"
#include "hostkit/win.h"
#include "stagecheck/console.h"

namespace stagecheck {

int Print(const setupkit::Diagnosis& d) {
    const std::string& remedy = d.remedy.In(setupkit::Face::Console);
    if (d.causes.empty()) {
        // An empty remedy is left out together with its blank.
        Err(remedy.empty() ? d.text : d.text + " " + remedy);
        return d.exitStatus;
    }
    Err(d.text);
    ErrMore("Likely causes, most likely first:");
    for (std::size_t i = 0; i < d.causes.size(); ++i) {
        ErrMore(std::to_string(i + 1) + ". " + d.causes[i]);
    }
    if (!remedy.empty()) ErrMore(remedy);
    return d.exitStatus;
}

void PrintDiagnosisGuide() {
    const char* guide = setupkit::DiagnosisGuide();
    // Written by length, not as a format, so a % stays as it is.
    std::fwrite(guide, 1, std::strlen(guide), stdout);
}

}  // namespace stagecheck
