// A text in the words of each face: the console (stagecheck) and the window (Ondak Stage
// Setup) say the same sentence, and where they differ it is only in the pointer to the
// face's own place: a command of stagecheck, a tab or button of the window
// (window_places.h). A text is composed once, from what both say alike and those pointers,
// and each face shows its own form. No platform call here.
#pragma once

#include <string>

namespace setupkit {

enum class Face { Console, Window };

struct FaceText {
    std::string console;
    std::string window;
    const std::string& In(Face face) const { return face == Face::Console ? console : window; }
};

// What both faces say alike.
FaceText Said(const std::string& both);
// Where they differ: the console's words, the window's.
FaceText Point(const std::string& console, const std::string& window);
FaceText operator+(FaceText a, const FaceText& b);
FaceText operator+(FaceText a, const std::string& both);
FaceText operator+(const std::string& both, const FaceText& b);
// The first letter of each form a capital (a text that starts a sentence).
FaceText Sentence(FaceText text);

// The places the faces point to: where each lists the ports ("stagecheck ports", the Ports
// tab), finds the controller, shows the settings and what the driver makes of them.
FaceText PortsPlace();
FaceText FindPlace();
FaceText ConfigPlace();
// Where the window sets a key: " on the Settings tab".
std::string OnSettingsTab();
// The window's button that stores what the Find controller tab found: "Save there".
std::string SaveThere();

}  // namespace setupkit
