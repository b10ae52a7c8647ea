/*
 * Asks whether to save the open project's unsaved changes and turns the answer into a decision.
 * AskSaveChanges shows a Save, Don't Save, Cancel box with a localized question and a localized
 * Discard text. MayLeaveProject builds on it: only Discard, or a Save that succeeded, lets the
 * caller leave the project.
 */
#include "frame/SaveQuestion.h"

#include "common/MainViewInterface.h"
#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"

namespace kel {

SaveAnswer AskSaveChanges(QWidget* parent, const PieLang::PieLocalizer& loc, const QString& caption,
                          const CProjMana& project) {
    // An unmodified project is treated like Don't Save, and no box is shown.
    if (!project.IsModified())
        return SaveAnswer::Discard;
    const QString text = ToQ(FormatText(loc.GetExtString("save-changes"), {project.GetName()}));
    MessageBoxes::ButtonTexts texts;
    texts[QMessageBox::Discard] = ToQ(loc.GetExtString("save-changes-discard"));
    // Save is the default button, so Enter saves.
    switch (MessageBoxes::Instance().Show(
        parent, MessageBoxes::Icon::Question, caption, text,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save, texts)) {
    case QMessageBox::Save:
        return SaveAnswer::Save;
    case QMessageBox::Discard:
        return SaveAnswer::Discard;
    default: // Cancel, Escape, the window's close button
        return SaveAnswer::Cancel;
    }
}

bool MayLeaveProject(QWidget* parent, const PieLang::PieLocalizer& loc, const QString& caption,
                     CProjMana& project, IOutputSink* output) {
    switch (AskSaveChanges(parent, loc, caption, project)) {
    case SaveAnswer::Save:
        // A failed save returns false, like Cancel, and is written to the output when an output is
        // given.
        if (project.Save())
            return true;
        if (output)
            output->AppendLine(ToQ(loc.GetTipString("save-proj-error")));
        return false;
    case SaveAnswer::Discard:
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

} // namespace kel
