// A program for the test of scripts/wine.sh: writes Windows-1252 letters and a line end to
// standard output in text mode, as the program writes its console lines, and exits with the
// exit code given as its argument.
//
//   quillrun_wine_child EXIT_CODE
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    std::fputs("\xDC\xFC\xE4\xF6\xDF\n", stdout);  // Ü ü ä ö ß
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
