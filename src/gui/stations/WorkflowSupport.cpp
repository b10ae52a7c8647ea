/*
 * Thin adapters through which the station workflows reach the view's localizer, message boxes and
 * open project. Every function goes through the view passed in, so none keeps state of its own,
 * and the texts come back converted to QString.
 */
#include "stations/WorkflowSupport.h"

#include "common/QtText.h"
#include "dialogs/DialogSupport.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "link/ModbusLink.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "workflow/StationTexts.h"

namespace kel {

QString TipText(const CKelToolView& view, const char* key) {
    return ToQ(TipText(view.Localizer(), key));
}

QString TipText(const CKelToolView& view, const char* key, int number) {
    return ToQ(TipText(view.Localizer(), key, number));
}

QString SpeText(const CKelToolView& view, const char* key) {
    return ToQ(view.Localizer().GetSpeString(key));
}

QString ExtText(const CKelToolView& view, const char* key) {
    return ToQ(view.Localizer().GetExtString(key));
}

QMessageBox::StandardButton AskUser(CKelToolView& view, MessageBoxes::Icon icon,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) {
    // A caption set through MessageCaption() wins; only an empty one falls back to the application
    // title from the localizer.
    QString caption = MessageCaption();
    if (caption.isEmpty())
        caption = ToQ(view.Localizer().GetAppTitle());
    return MessageBoxes::Instance().Show(&view, icon, caption, text, buttons, defaultButton);
}

CCmdModBus* EngineOf(const CKelToolView& view) {
    // Null whenever no project is open, so callers must check before use.
    return view.Project() ? view.Project()->Engine() : nullptr;
}

bool IsLive(const CKelToolView& view, const CQorDataBase* station) {
    // False with no project open, as well as for a station the project no longer holds.
    return view.Project() && view.Project()->IsLiveStation(station);
}

} // namespace kel
