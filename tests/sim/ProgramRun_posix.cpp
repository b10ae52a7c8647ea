#include "ProgramRun.h"

#include "RunningProgram.h"

namespace kel::test {

ProgramResult RunProgram(std::vector<std::string> args, const std::vector<std::string>& env) {
    // To its end, killed when it takes longer than 10 s.
    RunningProgram program(std::move(args), env);
    return program.Wait(10000);
}

} // namespace kel::test
