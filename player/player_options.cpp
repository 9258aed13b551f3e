/*
 * Turns the command line into a PlayerOptions, or into one error text that ends the parsing at the
 * first bad argument. ParsePlayerOptions walks the arguments in order: Named recognises an option,
 * TakeValue fetches its value and moves the shared index past it, and a small parser checks the
 * text before it is stored. The audio options are tried against the device's own check, one
 * setting at a time. Options that were not given stay unset, so that AudioSettingsFor can later
 * lay the given ones over the environment's settings.
 */
#include "player/player_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "outputs/audio_drivers.h"

namespace player {

// The header's extern declaration, included above, gives this array external linkage; a const at
// namespace scope would otherwise be visible in this file alone. The defaults and ranges are
// written out by hand, so a change to one, such as the 60 of maxSilenceSeconds, has to be made
// here too.
const char PlayerUsage[] =
    "Usage: quenbry-play [OPTIONS] FILE\n"
    "Plays a Standard MIDI File through the software MPU-401.\n"
    "\n"
    "  --output OUTPUT   synth (default), wav:PATH, port, port:NAME or null\n"
    "                    (default: $MPU401_OUTPUT, else synth)\n"
    "  --soundfont PATH  the SoundFont (.sf2, .sf3, .dls) of synth and wav: (default:\n"
    "                    $MPU401_SOUNDFONT, else /usr/share/sounds/sf2/default-GM.sf2)\n"
    "  --capture PATH    also write every MIDI message with its time to PATH\n"
    "  --virtual-time    play as fast as the CPU allows (for wav: and --capture)\n"
    "  --filter BITS     withhold kinds of messages: 0x01 program change, 0x04 system\n"
    "                    exclusive, 0x08 channel pressure, 0x10 pitch bend, 0x20 key\n"
    "                    pressure, 0x40 controller (decimal, 0x hex or 0 octal)\n"
    "  --from M:SS       start at that point of the song (e.g. 1:05), with every\n"
    "                    instrument, controller and tempo set as the song has them there\n"
    "  --max-silence SECONDS\n"
    "                    cut silences longer than this from wav: renders, with a line\n"
    "                    for each (default 60; 0 keeps them)\n"
    "  --audio-driver NAME\n"
    "                    the synth's audio driver: auto, pipewire, pulseaudio, jack or\n"
    "                    alsa, as this machine has them (default: $MPU401_AUDIO_DRIVER,\n"
    "                    else auto)\n"
    "  --period FRAMES   frames a period of the synth's audio buffer, 32 to 8192\n"
    "                    (default: $MPU401_AUDIO_PERIOD, else 192)\n"
    "  --periods N       periods in the synth's audio buffer, 2 to 16 (default:\n"
    "                    $MPU401_AUDIO_PERIODS, else 2); the buffer's latency is\n"
    "                    periods x frames / rate: 8 ms by default\n"
    "  --sample-rate HZ  the synth's sample rate, 22050 to 96000, or 0 for the sound\n"
    "                    server's own (default: $MPU401_AUDIO_RATE, else 0)\n"
    "  --help            show this text\n"
    "\n"
    "On a terminal, standard error shows one status line while the song plays: the time\n"
    "played, the song's length and its name.\n"
    "\n"
    "Exit status: 0 when the song played, 1 when it could not be read, was refused, the\n"
    "device could not be opened or a recording could not be written whole, 2 for a bad\n"
    "command line, 130 when stopped with Ctrl+C, 143 by SIGTERM and 129 by SIGHUP (a closed\n"
    "terminal).\n";

namespace {

// Base 0 lets the prefix choose the base: "0x40" is 64, "010" is 8 and "64" is 64. An empty text
// is refused first because strtoul would leave end on its terminator, which looks like a complete
// number. flags is written only on success.
bool ParseFilter(const std::string& text, uint16_t& flags) {
    if (text.empty()) return false;
    // strtoul sets errno on overflow but never clears it, so an old error would otherwise be taken
    // for one of this number.
    errno = 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-' || value > 0xFFFF) return false;
    flags = static_cast<uint16_t>(value);
    return true;
}

// Fractions are accepted, so "2.5" is two and a half seconds. The range is tested as "not inside"
// because comparisons with NaN are false: "value < 0 || value > 86400" would let it through.
bool ParseSeconds(const std::string& text, double& seconds) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // A day is far beyond any silence worth keeping; NaN and infinities are refused by it too.
    if (errno != 0 || *end != '\0' || !(value >= 0 && value <= 86400)) return false;
    seconds = value;
    return true;
}

// "--name value" or "--name=value"; false when the value is missing.
bool TakeValue(const std::vector<std::string>& arguments, size_t& index, const std::string& name,
               std::string& value) {
    // Expects that Named has matched this argument, so the character after the name is either '='
    // or the end. "--from=1:05" has its '=' at index 6 and its value from index 7. "--output="
    // succeeds with an empty value, which callers have to refuse themselves.
    const std::string& argument = arguments[index];
    if (argument.size() > name.size() && argument[name.size()] == '=') {
        value = argument.substr(name.size() + 1);
        return true;
    }
    if (index + 1 >= arguments.size()) return false;
    // Moves the caller's loop index too, so the value is not parsed again as an argument. It is
    // taken whatever it looks like: in "--output --help" the value is "--help".
    value = arguments[++index];
    return true;
}

// The '=' belongs to the prefix, so that "--periods=4" is not taken for "--period". Searching
// backwards from position 0 tests the start of the argument only.
bool Named(const std::string& argument, const std::string& name) {
    return argument == name || argument.rfind(name + "=", 0) == 0;
}

// Refuses signs, spaces and the empty text, so that std::stoi and std::stoll, called after this
// check and a length limit, have no reason to throw.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        // isdigit is undefined for negative values other than EOF, which a plain char holding a
        // UTF-8 byte can be.
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// "--period: the period must be 32 to 8192 frames": the device's own check of the one setting,
// the others at their defaults; empty when it passes.
std::string AudioRefusal(const std::string& name, const device::AudioSettings& trial) {
    const std::optional<std::string> problem = device::CheckAudioSettings(trial);
    return problem ? name + ": " + *problem : std::string();
}

// A whole number in the device's range for field; the message names the option otherwise.
std::string ParseAudioNumber(const std::string& name, const std::string& text,
                             int device::AudioSettings::*field, std::optional<int>& value) {
    device::AudioSettings trial;
    // -1 is outside every setting's range, so what does not read as a number is refused too;
    // nine digits still fit an int.
    trial.*field = !text.empty() && AllDigits(text) && text.size() <= 9 ? std::stoi(text) : -1;
    std::string refusal = AudioRefusal(name, trial);
    // The option stays unset when refused; a text such as "abc" gets the same range message as a
    // number outside the range.
    if (refusal.empty()) value = trial.*field;
    return refusal;
}

// A refusal also lists what can be chosen, for example " (here: auto, alsa)". "auto" is put in by
// hand ahead of the names the device reports.
std::string ParseAudioDriver(const std::string& text, std::optional<std::string>& value) {
    device::AudioSettings trial;
    trial.driver = text;
    std::string refusal = AudioRefusal("--audio-driver", trial);
    if (!refusal.empty()) {
        refusal += " (here: auto";
        for (const std::string& driver : device::AudioDriverNames()) refusal += ", " + driver;
        return refusal + ")";
    }
    value = text;
    return refusal;
}

// One row serves both halves of an option: field is where the trial value is checked, option is
// where the accepted value is stored. A new row is enough for parsing, but the setting takes
// effect only once AudioSettingsFor copies it as well.
struct AudioNumberOption {
    const char* name;
    int device::AudioSettings::*field;
    std::optional<int> PlayerOptions::*option;
};

constexpr AudioNumberOption AUDIO_NUMBER_OPTIONS[] = {
    {"--period", &device::AudioSettings::periodFrames, &PlayerOptions::periodFrames},
    {"--periods", &device::AudioSettings::periods, &PlayerOptions::periods},
    {"--sample-rate", &device::AudioSettings::sampleRate, &PlayerOptions::sampleRate},
};

// Points into the constant table, so the result stays valid; null sends the parser on to its
// "unknown option" branch.
const AudioNumberOption* FindAudioNumberOption(const std::string& argument) {
    for (const AudioNumberOption& option : AUDIO_NUMBER_OPTIONS) {
        if (Named(argument, option.name)) return &option;
    }
    return nullptr;
}

}  // namespace

// Tests whether an option was given, not what it holds, so an explicit "--sample-rate 0" still
// replaces a rate from the environment.
device::AudioSettings AudioSettingsFor(const PlayerOptions& options,
                                       device::AudioSettings fromEnvironment) {
    device::AudioSettings audio = std::move(fromEnvironment);
    if (options.audioDriver) audio.driver = *options.audioDriver;
    if (options.periodFrames) audio.periodFrames = *options.periodFrames;
    if (options.periods) audio.periods = *options.periods;
    if (options.sampleRate) audio.sampleRate = *options.sampleRate;
    return audio;
}

// Traced for "1:05.25": minutes "1", seconds "05" and fraction "25" give 65,000,000 + 200,000 +
// 50,000 = 65,250,000. Seconds need exactly two digits, so "1:5" is refused, and so is "1:05:30",
// whose seconds would read "05:30"; that time is written "65:30".
std::optional<int64_t> ParseSongTime(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string minutes = text.substr(0, colon);
    std::string seconds = text.substr(colon + 1);
    std::string fraction;
    if (const size_t dot = seconds.find('.'); dot != std::string::npos) {
        fraction = seconds.substr(dot + 1);
        // The fraction is copied before this cuts it off. "1:05." leaves it empty, which the digit
        // check refuses.
        seconds.resize(dot);
        if (!AllDigits(fraction)) return std::nullopt;
    }
    // A year of minutes is more than any song; the bound keeps the product in range.
    if (!AllDigits(minutes) || minutes.size() > 6 || seconds.size() != 2 || !AllDigits(seconds))
        return std::nullopt;
    const int64_t wholeSeconds = std::stoll(seconds);
    if (wholeSeconds > 59) return std::nullopt;
    // At most 999999:59, or 59,999,999 seconds, gets here: about 6e13 microseconds, well inside 64
    // bits.
    int64_t micros = (std::stoll(minutes) * 60 + wholeSeconds) * 1'000'000;
    // The first decimal is worth 100,000 microseconds and the sixth 1. After that scale reaches 0
    // and the loop ends, so further digits are dropped, not rounded: ".1234567" adds 123,456.
    int64_t scale = 100'000;
    for (size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10)
        micros += (fraction[i] - '0') * scale;
    return micros;
}

// A repeated option replaces its earlier value. After an error the options may be half filled, so
// the caller must look at error before anything else.
ParsedOptions ParsePlayerOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    PlayerOptions& options = parsed.options;
    bool onlyFiles = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string value;
        // A lone "-" counts as a file name, and after "--" everything does, which is how a song
        // whose name starts with a dash can be given.
        if (onlyFiles || argument.empty() || argument[0] != '-' || argument == "-") {
            files.push_back(argument);
        } else if (argument == "--") {
            onlyFiles = true;
        } else if (argument == "--help" || argument == "-h") {
            // Parsing goes on after this, so a bad option later in the line is still reported
            // instead of the help.
            options.help = true;
        } else if (argument == "--virtual-time") {
            options.virtualTime = true;
        } else if (Named(argument, "--output")) {
            // An empty value would count as given and take the place of the environment's setting,
            // so it is refused here.
            if (!TakeValue(arguments, i, "--output", value) || value.empty()) {
                parsed.error = "--output needs a value";
                return parsed;
            }
            options.output = value;
        } else if (Named(argument, "--capture")) {
            if (!TakeValue(arguments, i, "--capture", value) || value.empty()) {
                parsed.error = "--capture needs a path";
                return parsed;
            }
            options.capturePath = value;
        } else if (Named(argument, "--soundfont")) {
            if (!TakeValue(arguments, i, "--soundfont", value) || value.empty()) {
                parsed.error = "--soundfont needs a path";
                return parsed;
            }
            options.soundFont = value;
        } else if (Named(argument, "--filter")) {
            // ParseFilter refuses an empty value itself. Kinds are combined in one number, as 0x50
            // for pitch bend and controllers; a second --filter replaces the first.
            if (!TakeValue(arguments, i, "--filter", value) ||
                !ParseFilter(value, options.filterFlags)) {
                parsed.error = "--filter needs a number from 0 to 0xFFFF";
                return parsed;
            }
        } else if (Named(argument, "--from")) {
            // The assignment's result is tested for holding a time, not for being nonzero, so
            // "0:00" is accepted as a start.
            if (!TakeValue(arguments, i, "--from", value) ||
                !(options.fromMicros = ParseSongTime(value))) {
                parsed.error = "--from needs a time as M:SS, e.g. 1:05";
                return parsed;
            }
        } else if (Named(argument, "--max-silence")) {
            if (!TakeValue(arguments, i, "--max-silence", value) ||
                !ParseSeconds(value, options.maxSilenceSeconds)) {
                parsed.error = "--max-silence needs a number of seconds from 0 to 86400";
                return parsed;
            }
        } else if (Named(argument, "--audio-driver")) {
            if (!TakeValue(arguments, i, "--audio-driver", value) || value.empty()) {
                parsed.error = "--audio-driver needs a name";
                return parsed;
            }
            parsed.error = ParseAudioDriver(value, options.audioDriver);
            if (!parsed.error.empty()) return parsed;
        } else if (const AudioNumberOption* number = FindAudioNumberOption(argument)) {
            // A missing value reads as no number, and is refused as one.
            TakeValue(arguments, i, number->name, value);
            // The row's member pointer selects which optional of options is filled. An empty
            // result means that the number was accepted.
            parsed.error =
                ParseAudioNumber(number->name, value, number->field, options.*(number->option));
            if (!parsed.error.empty()) return parsed;
        } else {
            parsed.error = "unknown option " + argument;
            return parsed;
        }
    }
    // Comes before the file count, so that --help works without a song.
    if (options.help) return parsed;
    if (files.size() != 1) {
        parsed.error = files.empty() ? "no song file given" : "give one song file";
        return parsed;
    }
    options.songPath = files[0];
    return parsed;
}

}  // namespace player
