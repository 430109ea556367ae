// SPDX-License-Identifier: MIT
#include "sim_options.h"

#include <charconv>
#include <cmath>

namespace dso::sim {

namespace {

// from_chars never looks at the locale: "0.5" means a half under any LC_NUMERIC.
template <typename T>
bool parse_number(const std::string& text, T& out)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // The whole text has to be used up: "12x" stops at the x and is refused, as is a number too
    // large for T. Even then out may already hold 12, so callers parse into a scratch variable
    // first.
    return ec == std::errc() && ptr == end;
}

} // namespace

// The ranges named here repeat the checks in parse_sim_options and have to be changed together
// with them.
const char* sim_usage()
{
    return "usage: dso-sim [options]\n"
           "Writes a continuous stream of oscilloscope frames to a new pseudo-terminal (its device\n"
           "name is printed on stdout) or to a serial device.\n"
           "\n"
           "  --device PATH         write to this serial device, configured raw 8N1 at --baud\n"
           "  --wave KIND           sine, square, triangle or noise (default sine)\n"
           "  --period N            samples per cycle (default 100)\n"
           "  --amplitude A         peak deviation from the offset, 0..255 (default 100)\n"
           "  --offset V            centre level, 0..255 (default 128)\n"
           "  --signal-freq N       signal frequency value 0..25755 (default 50)\n"
           "  --signal-unit U       Hz, KHz or MHz (default Hz)\n"
           "  --sample-freq N       sampling frequency value 0..25755 (default 5)\n"
           "  --sample-unit U       Hz, KHz or MHz (default KHz)\n"
           "  --baud N              line rate and pace, 10 bits a byte (default 115200)\n"
           "  --fast                write as fast as the line takes bytes\n"
           "  --frames N            stop after N frames (default: endless)\n"
           "  --garbage R           chance per frame of random bytes before it (0..1)\n"
           "  --drop R              chance per byte that it is lost (0..1)\n"
           "  --dup R               chance per byte that it is sent twice (0..1)\n"
           "  --cut R               chance per frame that it is cut short (0..1)\n"
           "  --seed N              seed of noise and faults (default 1)\n"
           "  --hold SECONDS        keep the pseudo-terminal open this long after the last frame\n"
           "  --help                show this text\n";
}

// Walks the arguments once, taking a flag alone and any other option with the argument after it.
// The first fault ends the parse with error set and no options returned. When an option is given
// twice, the later value wins.
std::optional<sim_options> parse_sim_options(const std::vector<std::string>& args, std::string& error)
{
    sim_options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Parsing goes on after --help, so a fault in a later argument is still reported in place
        // of the usage text.
        if (name == "--help" || name == "-h") {
            o.help = true;
            continue;
        }
        // Flags are dealt with before the check for a value, or --fast as the last argument would
        // be refused for lacking one.
        if (name == "--fast") {
            o.fast = true;
            continue;
        }
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        if (name.rfind("--", 0) != 0) {
            error = "unexpected argument '" + name + "'";
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            error = "option " + name + " needs a value";
            return std::nullopt;
        }
        // The next argument is the value whatever it looks like, and the extra step of i keeps it
        // from being read as an option. In "--offset -5" the -5 therefore gets as far as the range
        // check, which refuses it.
        const std::string& value = args[++i];
        // Sets the message and returns nullopt, so that a branch can refuse its value in a single
        // return statement.
        const auto bad = [&](const char* what) {
            error = "option " + name + ": '" + value + "' is not " + what;
            return std::nullopt;
        };
        const auto rate = [&](double& out) {
            double r = 0;
            // The range test is negated as a whole because from_chars also reads "nan": every
            // comparison with NaN is false, so this form refuses it. out is written only once the
            // rate has passed.
            if (!parse_number(value, r) || !(r >= 0.0 && r <= 1.0))
                return false;
            out = r;
            return true;
        };
        // Scratch values for the branches below; a field of o is assigned only after its check.
        std::uint32_t u = 0;
        std::uint64_t u64 = 0;
        double d = 0;

        if (name == "--device") {
            // An empty device path is how main recognises that a pseudo-terminal is wanted, so an
            // empty value must not get through.
            if (value.empty())
                return bad("a device path");
            o.device = value;
        } else if (name == "--wave") {
            const auto w = waveform_from_name(value);
            if (!w)
                return bad("sine, square, triangle or noise");
            o.frame.wave = *w;
        } else if (name == "--period") {
            if (!parse_number(value, u) || u < 1)
                return bad("a whole number of samples of at least 1");
            o.frame.period = u;
        } else if (name == "--amplitude" || name == "--offset") {
            // isfinite is needed for NaN, which is neither below 0 nor above 255 and would pass
            // both comparisons.
            if (!parse_number(value, d) || !std::isfinite(d) || d < 0.0 || d > 255.0)
                return bad("a number in 0..255");
            (name == "--amplitude" ? o.frame.amplitude : o.frame.offset) = d;
        } else if (name == "--signal-freq" || name == "--sample-freq") {
            // Being unsigned, u takes no minus sign, so only the upper end needs a check. The
            // limit in the message is written out by hand and has to follow max_frequency.
            if (!parse_number(value, u) || u > max_frequency)
                return bad("a whole number in 0..25755");
            (name == "--signal-freq" ? o.frame.signal_freq : o.frame.sample_freq) = u;
        } else if (name == "--signal-unit") {
            const auto c = signal_unit_code(value);
            if (!c)
                return bad("Hz, KHz or MHz");
            o.frame.signal_unit = *c;
        } else if (name == "--sample-unit") {
            const auto c = sample_unit_code(value);
            if (!c)
                return bad("Hz, KHz or MHz");
            o.frame.sample_unit = *c;
        } else if (name == "--baud") {
            if (!parse_number(value, u) || u < 1)
                return bad("a positive whole number");
            o.baud = u;
        } else if (name == "--frames") {
            // 0 is accepted and differs from leaving the option out: the field then holds a value,
            // and main sends no frames instead of an endless stream.
            if (!parse_number(value, u64))
                return bad("a whole number");
            o.frames = u64;
        } else if (name == "--garbage") {
            if (!rate(o.faults.garbage_rate))
                return bad("a rate in 0..1");
        } else if (name == "--drop") {
            if (!rate(o.faults.drop_rate))
                return bad("a rate in 0..1");
        } else if (name == "--dup") {
            if (!rate(o.faults.dup_rate))
                return bad("a rate in 0..1");
        } else if (name == "--cut") {
            if (!rate(o.faults.cut_rate))
                return bad("a rate in 0..1");
        } else if (name == "--seed") {
            if (!parse_number(value, u))
                return bad("a whole number in 0..4294967295");
            // One number seeds both the faults and the generator's noise, so repeating it with the
            // same options repeats both.
            o.faults.seed = u;
            o.frame.seed = u;
        } else if (name == "--hold") {
            // There is no upper limit, but infinity and NaN are refused, so the hold has a
            // definite end.
            if (!parse_number(value, d) || !std::isfinite(d) || d < 0.0)
                return bad("a number of seconds");
            o.hold_seconds = d;
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
    }
    return o;
}

} // namespace dso::sim
