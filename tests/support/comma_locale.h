// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace comma_locale {

// With DSO_COMMA_LOCALE set, the suite runs under a locale that writes "0,5"; when the machine
// has none, the program reports a skip (exit code 77).
inline bool use()
{
    const char* candidates[] = {std::getenv("LC_ALL"), "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8",
                                "nl_NL.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"};
    for (const char* c : candidates) {
        if (!c || !std::setlocale(LC_ALL, c))
            continue;
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        if (QByteArray(probe) == "0,5")
            return true;
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    return false;
}

// What a test main() does first: with DSO_COMMA_LOCALE set, switch to such a locale. False
// when the run is to be reported as skipped (exit code 77) because the machine has none.
inline bool enter_if_asked()
{
    if (!qEnvironmentVariableIsSet("DSO_COMMA_LOCALE"))
        return true;
    if (!use()) {
        std::puts("SKIP: no locale with a decimal comma is installed");
        return false;
    }
    std::printf("running under LC_NUMERIC %s\n", std::setlocale(LC_NUMERIC, nullptr));
    return true;
}

} // namespace comma_locale

// A main() for QtTest programs without an application object that, with DSO_COMMA_LOCALE set,
// runs the whole suite under that locale.
#define COMMA_LOCALE_TEST_MAIN(test_class)                                                           \
    int main(int argc, char** argv)                                                                  \
    {                                                                                                \
        if (!comma_locale::enter_if_asked())                                                         \
            return 77;                                                                               \
        test_class t;                                                                                \
        return QTest::qExec(&t, argc, argv);                                                         \
    }
