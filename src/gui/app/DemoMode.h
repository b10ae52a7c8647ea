#pragma once
// `kelbridge --demo`: simulated modules of every model on a pseudo-terminal, mapped to a COM
// number of the user's port map, and a demo project naming that port, opened after the login.
// The simulator serves for as long as this object lives.

#include <memory>
#include <string>

namespace kel {

class DemoEnvironment;
class UserStore;
namespace PieLang {
class PieLocalizer;
}

class DemoMode {
public:
    DemoMode();
    ~DemoMode();

    // False with a reason when the simulator or the project could not be set up. lineFlaws: the
    // demo's line behaves like a real one in need of care (an adapter that reads back every
    // request, a stray byte before some replies, another station's reply now and then), for
    // watching in View -> Line Traffic how the link copes.
    // Texts in the language of `loc` (the built-in language when null).
    bool Start(std::string* error, bool lineFlaws = false,
               const PieLang::PieLocalizer* loc = nullptr);
    std::string ProjectPath() const;

    // --demo, or --demo-line-flaws (the demo on a flawed line).
    static bool Requested(int argc, char** argv);
    static bool LineFlawsRequested(int argc, char** argv);

private:
    std::unique_ptr<UserStore> m_store;
    std::unique_ptr<DemoEnvironment> m_env;
};

} // namespace kel
