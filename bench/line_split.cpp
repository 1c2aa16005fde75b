// The floor for M3U parsing: read the file and visit every line, nothing more.
//   line_split FILE [--repeat N]; one line per run: "lines=L extinf=E ms=T".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    // The option counts only right after FILE; text that is not a number gives 0, which is raised
    // to one run.
    int repeat = 1;
    if (argc >= 4 && std::strcmp(argv[2], "--repeat") == 0)
        repeat = std::max(1, std::atoi(argv[3]));
    for (int r = 0; r < repeat; ++r) {
        // The clock starts before the file is opened and the string is new in each run, so reading
        // and allocation are timed too.
        const auto t0 = std::chrono::steady_clock::now();
        std::string data;
        if (FILE* f = std::fopen(argv[1], "rb")) {
            std::fseek(f, 0, SEEK_END);
            data.resize(size_t(std::ftell(f)));
            std::fseek(f, 0, SEEK_SET);
            data.resize(std::fread(data.data(), 1, data.size(), f));
            std::fclose(f);
        }
        size_t lines = 0, extinf = 0;
        for (size_t pos = 0; pos < data.size();) {
            // A last line without a newline ends at the data's end: "a\nb" counts two lines, "a\n"
            // one.
            const char* nl = static_cast<const char*>(std::memchr(data.data() + pos, '\n', data.size() - pos));
            const size_t end = nl ? size_t(nl - data.data()) : data.size();
            // compare() stops at the data's end, so a short tail is simply unequal.
            if (data.compare(pos, 8, "#EXTINF:") == 0)
                ++extinf;
            ++lines;
            pos = end + 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("lines=%zu extinf=%zu ms=%.2f\n", lines, extinf, ms);
    }
    return 0;
}
