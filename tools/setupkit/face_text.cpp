/*
 * Builds texts as pairs of a console form and a window form: Said doubles a common string, Point
 * takes two different ones, and the + operators join form to form. The window's tab and button
 * names come from window_places.h, so a pointer follows a name that is changed there.
 */
#include "setupkit/face_text.h"

#include "setupkit/window_places.h"

namespace setupkit {

FaceText Said(const std::string& both) {
    return {both, both};
}

FaceText Point(const std::string& console, const std::string& window) {
    return {console, window};
}

FaceText operator+(FaceText a, const FaceText& b) {
    a.console += b.console;
    a.window += b.window;
    return a;
}

FaceText operator+(FaceText a, const std::string& both) {
    return a + Said(both);
}

FaceText operator+(const std::string& both, const FaceText& b) {
    return Said(both) + b;
}

FaceText Sentence(FaceText text) {
    for (std::string* t : {&text.console, &text.window}) {
        // Each form is judged by itself: a console form that starts with the quotation mark of a
        // command stays as it is.
        if (!t->empty() && (*t)[0] >= 'a' && (*t)[0] <= 'z') {
            (*t)[0] = static_cast<char>((*t)[0] - 'a' + 'A');
        }
    }
    return text;
}

FaceText PortsPlace() {
    return Point("\"stagecheck ports\"", window::TabNamed(window::kPortsTab));
}

FaceText FindPlace() {
    return Point("\"stagecheck detect\"", window::TabNamed(window::kFindTab));
}

FaceText ConfigPlace() {
    return Point("\"stagecheck config\"", window::TabNamed(window::kSettingsTab));
}

std::string SaveThere() {
    return window::Named(window::kSaveFoundButton) + " there";
}

std::string OnSettingsTab() {
    return " on " + window::TabNamed(window::kSettingsTab);
}

}  // namespace setupkit
