/*
 * Starts the demo's simulator and project on the default per-user store, which is opened on
 * construction and kept for the object's life, and reads the demo flags from the raw arguments.
 */
#include "app/DemoMode.h"

#include "DemoEnvironment.h"
#include "platform/UserStore.h"

#include <cstring>

namespace kel {

DemoMode::DemoMode() : m_store(UserStore::OpenDefault()) {}

DemoMode::~DemoMode() = default;

bool DemoMode::Start(std::string* error, bool lineFlaws, const PieLang::PieLocalizer* loc) {
    // Each call builds a fresh environment, replacing any earlier one.
    m_env = std::make_unique<DemoEnvironment>(*m_store);
    if (lineFlaws)
        m_env->Simulator().SetLineFlaws(DemoEnvironment::FlawedLine());
    return m_env->Start(error, loc);
}

// Empty before Start.
std::string DemoMode::ProjectPath() const { return m_env ? m_env->ProjectPath() : std::string(); }

bool DemoMode::Requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--demo") == 0)
            return true;
    // --demo-line-flaws alone also starts the demo.
    return LineFlawsRequested(argc, argv);
}

bool DemoMode::LineFlawsRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--demo-line-flaws") == 0)
            return true;
    return false;
}

} // namespace kel
