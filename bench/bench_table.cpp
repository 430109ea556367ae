// SPDX-License-Identifier: MIT
// Prints the benchmark table: one row per figure of figures.tsv, from the "result KEY VALUE"
// lines of every run, with the median and the range over the runs and the verdict against the
// figure's target. The last line counts the targets met.
//
//   bench_table figures.tsv results.txt

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Joins two text inputs by key: main first collects the values of the results file into a map,
// then walks the figures file once and prints each row as it goes, so the table keeps the order of
// that file. Result keys with no figure are ignored. The helpers split a figure line, read a
// number strictly, format it and take the median. Tabs next to each other give empty fields, so
// "a\t\tb" makes three.
std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> out;
    std::string::size_type a = 0;
    for (;;) {
        const auto b = line.find('\t', a);
        out.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos)
            return out;
        a = b + 1;
    }
}

// True only if the whole string is one number: "12ms" fails, and so does an empty string. On
// failure v may already hold the leading number, so it counts only after a true return.
bool parse(const std::string& s, double& v)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Three significant digits, never in exponent form.
std::string num(double v)
{
    // A ratio to a target of 0 is infinite or not a number and ends here.
    if (!std::isfinite(v))
        return "n/a";
    const double a = std::fabs(v);
    // The decimals follow the size before rounding: 123.4 gives "123", 12.34 "12.3", 0.1234
    // "0.123". Below 0.1 they stop at four, so 0.01234 gives "0.0123".
    const int decimals = a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : a >= 0.1 ? 3 : a == 0 ? 0 : 4;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// v must not be empty; main handles a figure without values before it calls this. The copy is
// sorted, so the caller's order stays: 3, 1, 2, 10 gives 2.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_table figures.tsv results.txt\n");
        return 2;
    }
    std::map<std::string, std::vector<double>> results;
    {
        std::ifstream in(argv[2]);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string word, key, value;
            double v = 0;
            if (ls >> word >> key >> value && word == "result" && parse(value, v))
                results[key].push_back(v);
        }
    }

    std::ifstream figs(argv[1]);
    std::string line;
    int targets = 0, met = 0;
    std::printf("| figure | target | median | min – max | runs | median / target | met |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    while (std::getline(figs, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto f = split_tabs(line);
        if (f.size() != 5)
            continue;
        const std::string& key = f[0];
        const std::string& label = f[1];
        const std::string unit = f[2] == "-" ? "" : f[2];
        const std::string& op = f[3];
        double target = 0;
        parse(f[4], target);
        const bool has_target = op != "info";
        // Counted before the results are looked up, so a figure without a result lowers the score.
        if (has_target)
            ++targets;

        std::string target_text = "—";
        if (op == "ge")
            target_text = "≥ " + num(target) + (unit.empty() ? "" : " " + unit);
        else if (op == "le")
            target_text = "≤ " + num(target) + (unit.empty() ? "" : " " + unit);
        else if (op == "eq")
            target_text = "= " + num(target);

        const auto it = results.find(key);
        if (it == results.end() || it->second.empty()) {
            std::printf("| %s | %s | no result | | 0 | | %s |\n", label.c_str(), target_text.c_str(),
                        has_target ? "NO" : "");
            continue;
        }
        const auto& v = it->second;
        const double med = median(v);
        const double lo = *std::min_element(v.begin(), v.end());
        const double hi = *std::max_element(v.begin(), v.end());
        bool ok = true;
        std::string ratio;
        if (op == "ge") {
            ok = med >= target;
            ratio = num(med / target);
        } else if (op == "le") {
            ok = med <= target;
            ratio = num(med / target);
        } else if (op == "eq") {
            // Lowest and highest both equal to the target mean that all values are: 0, 0, 1
            // against 0 has median 0 but fails.
            ok = lo == target && hi == target;  // every run, not only the median
        }
        if (has_target && ok)
            ++met;
        std::printf("| %s | %s | %s%s | %s – %s | %zu | %s | %s |\n", label.c_str(), target_text.c_str(),
                    num(med).c_str(), unit.empty() ? "" : (" " + unit).c_str(), num(lo).c_str(), num(hi).c_str(), v.size(), ratio.c_str(),
                    has_target ? (ok ? "yes" : "NO") : "");
    }
    // Missed targets show only in the output; the exit status stays 0.
    std::printf("\ntargets met: %d of %d\n", met, targets);
    return 0;
}
