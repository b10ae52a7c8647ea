#pragma once
// A settings context and a localizer for widget tests: the per-user store in the test's
// temporary config folder (GuiTestEnv), the Languages folder of a temporary program folder
// (empty unless a test copies language files into it), and the language loaded from there or the
// built-in file.

#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "settings/CAppContext.h"
#include "settings/DefaultPassword.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace kel {

struct DialogTestContext {
    QTemporaryDir programDir;
    CAppContext context;
    PieLang::PieLocalizer localizer;

    DialogTestContext() { Start(); }
    ~DialogTestContext() { context.Release(); }

    void Start() {
        context.Init({programDir.path().toStdString(), {}, "zh_CN"});
        context.LoadLanguageDocument();
        localizer.Attach(context.GetLanguageDocument());
    }

    // Copies a language file of the source tree into the program's Languages folder.
    void AddLanguage(const char* file) {
        QDir(programDir.path()).mkpath("Languages");
        QFile::copy(QString(KEL_SOURCE_DIR "/resources/lang/") + file,
                    programDir.filePath(QString("Languages/") + file));
    }

    QString Tip(const char* key) const {
        return QString::fromStdString(localizer.GetTipString(key));
    }

    static std::string DefaultPassword() {
        return std::string(reinterpret_cast<const char*>(kDefaultPasswordBytes),
                           kDefaultPasswordLength);
    }
};

} // namespace kel
