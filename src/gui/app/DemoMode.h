#pragma once
// `kelbridge --demo`: simulated modules of every model on a pseudo-terminal, mapped to a COM
// number of the user's port map, and a demo project naming that port, opened after the login.
// The simulator serves for as long as this object lives.

#include <memory>
#include <string>

namespace kel {

class DemoEnvironment;
class UserStore;

class DemoMode {
public:
    DemoMode();
    ~DemoMode();

    // False with a reason when the simulator or the project could not be set up.
    bool Start(std::string* error);
    std::string ProjectPath() const;

    static bool Requested(int argc, char** argv);

private:
    std::unique_ptr<UserStore> m_store;
    std::unique_ptr<DemoEnvironment> m_env;
};

} // namespace kel
