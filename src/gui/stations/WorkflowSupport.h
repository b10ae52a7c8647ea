#pragma once
// What the station workflows share: their texts from the language file (placeholders filled by
// the safe formatter, never by printf) and their message boxes, captioned with the program's
// title.

#include "common/MessageBoxes.h"

#include <QString>

#include <string>

namespace kel {

namespace PieLang {
class PieLocalizer;
}

class CKelToolView;
class CCmdModBus;
class CQorDataBase;

// TipStrings text of a key, with its "%d" filled by a station number when one is given.
QString TipText(const CKelToolView& view, const char* key);
QString TipText(const CKelToolView& view, const char* key, int number);
QString SpeText(const CKelToolView& view, const char* key);
// A text of the language file's ExtStrings section.
QString ExtText(const CKelToolView& view, const char* key);

// A message box over the view with the program's title as caption; defaultButton is the one
// Enter presses (NoButton: the toolkit's choice).
QMessageBox::StandardButton
AskUser(CKelToolView& view, MessageBoxes::Icon icon, const QString& text,
        QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The open project's engine, or null.
CCmdModBus* EngineOf(const CKelToolView& view);

// A station of the open project that is still alive (reports and tree items may name freed ones).
bool IsLive(const CKelToolView& view, const CQorDataBase* station);

} // namespace kel
