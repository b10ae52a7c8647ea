// A manual harness, not a test: the main window with the station workflows installed and a
// project of one station per model on simulated modules (station 3 reports an open NTC input),
// with real message boxes and the line's standard time-outs. For walking through the workflows
// by hand under Xvfb (xdotool, screenshots):
//
//   station_walk

#include "LineFixture.h"

#include <QApplication>

using namespace kel;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LineFixture f({{1, kModelDio32, "Valves"},
                   {2, kModelAi12, "泵站"},
                   {3, kModelAi24, "Boiler"},
                   {4, kModelAio24, ""}},
                  500);
    f.Project().Serial().Attempts = 3;
    f.sim.SetStatus(3, 4);
    MessageBoxes::Install(nullptr); // real message boxes for a person at the screen
    f.frame->resize(1100, 760);
    f.frame->show();
    return app.exec();
}
