#pragma once
// Comparing a station's configuration in the project with what its module holds: the module's
// values are uploaded into a scratch data object, and every setting that a download would write
// differently is listed, named and shown the way the configuration pages name and show it.
//
// Only what a download sends is compared (the channel groups of the model, the network block, the
// reply delay, the digital outputs and the input filter); the monitor values, the spare network
// words and the station number are not settings of the module.

#include <string>
#include <vector>

namespace kel {

class CQorDataBase;
namespace PieLang {
class PieLocalizer;
}

struct SettingDifference {
    int station = 0; // the project's station number
    // The setting as the pages name it, without the label's trailing colon. Rows of the channel
    // page carry their group ("Main board AD inputs (settings) - Mode"), since the output group
    // of a KX-AIO24 numbers its channels 1-12 like the main inputs.
    std::string setting;
    // 0 when the setting has no channel. Analog: the channel number as the page shows it (main
    // inputs 1-12, extension inputs 13-24, outputs 1-12). Digital: the output's position counted
    // from 1, so that Y0 is 1 and stays apart from "no channel"; channelLabel holds its name.
    int channel = 0;
    std::string channelLabel; // "CH13", "Y10" (outputs in octal); empty when channel is 0
    std::string projectValue;
    std::string moduleValue;

    bool operator==(const SettingDifference& o) const {
        return station == o.station && setting == o.setting && channel == o.channel &&
               channelLabel == o.channelLabel && projectValue == o.projectValue &&
               moduleValue == o.moduleValue;
    }
};

// The settings in which the module's object differs from the project's, in the pages' order: the
// channel page row by row and channel by channel, then the network page from top to bottom. Two
// objects of different models give one difference, the model, and nothing else. Names and list
// texts come from the localizer (the same sections and keys as the pages), so they follow the
// loaded language file. Values: a list setting as its list text (a value outside the list as its
// number, so two different values never read alike), an address dotted, numbers in decimal.
std::vector<SettingDifference> CompareStations(const CQorDataBase& project,
                                               const CQorDataBase& module,
                                               const PieLang::PieLocalizer& loc);

// The one difference of a station whose module turned out to be another model (or would not say
// its model) when it was to be read: the model, the module's with its firmware. Read from what the
// station's object holds of its module's identity.
SettingDifference ModelDifference(const CQorDataBase& project, const PieLang::PieLocalizer& loc);

} // namespace kel
