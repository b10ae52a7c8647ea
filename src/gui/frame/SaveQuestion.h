#pragma once
// Unsaved changes of the open project are written only when the user says so. Before the project
// is closed or replaced (Close, New, Open, a file handed over from outside, Exit) and before a
// command that saves the whole project for a part of it (the serial settings), the user is asked
// "Save changes to NAME?" with Save, Don't Save and Cancel. A project without unsaved changes is
// left without a question.

class QString;
class QWidget;

namespace kel {

class CProjMana;
class IOutputSink;
namespace PieLang {
class PieLocalizer;
}

enum class SaveAnswer {
    Save,    // save the project
    Discard, // go on without saving (also: nothing was unsaved)
    Cancel,  // leave everything as it was
};

// The question, when the project has unsaved changes; Discard without asking when it has none.
SaveAnswer AskSaveChanges(QWidget* parent, const PieLang::PieLocalizer& loc, const QString& caption,
                          const CProjMana& project);

// Whether the project may be left: asks as above; Save saves it and answers whether that worked.
// A failed save keeps the project open, as Cancel does, and is told in the output
// ("save-proj-error") so that the user can answer Don't Save next time or save elsewhere.
bool MayLeaveProject(QWidget* parent, const PieLang::PieLocalizer& loc, const QString& caption,
                     CProjMana& project, IOutputSink* output);

} // namespace kel
