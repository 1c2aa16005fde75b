// The offline title database's import on a made-up dataset of IMDb's layout (default 2 million
// titles, 5 million principals, 1 million people, 2 million release titles). Prints figures only;
// the last line is "rows=R seconds=S rows_per_s=X peak_rss_mib=M".
// Usage: enrich_import_bench [--titles N] [--principals N] [--keep DIR]
#include "imdb_dataset.h"

#include "imdb/title_db.h"

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    imdb_dataset::Sizes sizes;
    std::string keep;
    // Options are read in pairs: a last flag without a value is ignored, and so is an unknown flag
    // together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--titles"))
            sizes.titles = sizes.akas = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--principals"))
            sizes.principals = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = argv[i + 1];
    }
    // Half as many people as titles, but at least 1000: 500 titles still get 1000 people. It must
    // not be zero, because the dataset writer takes remainders by it.
    sizes.people = std::max<int64_t>(1000, sizes.titles / 2);
    // The process id in the name keeps runs going on at the same time apart.
    const fs::path dir = keep.empty()
                             ? fs::temp_directory_path() / ("enrich_import_bench_" + std::to_string(::getpid()))
                             : fs::path(keep);
    fs::create_directories(dir);
    std::cout << "writing the dataset to " << dir << " ..." << std::endl;
    imdb_dataset::write(dir.string(), sizes);
    uintmax_t gz = 0;
    // Summed before the import, which puts titles.db into the same directory.
    for (const auto& e : fs::directory_iterator(dir))
        gz += e.file_size();
    std::cout << "dataset: " << sizes.titles << " titles, " << sizes.principals << " principals, " << sizes.people
              << " people, " << sizes.akas << " release titles; " << gz / (1024 * 1024) << " MiB of gzip" << std::endl;

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const std::string db = (dir / "titles.db").string();
    const enrich::imdb::ImportReport r = enrich::imdb::importDatasets(dir.string(), db, &std::cout);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in KiB on Linux and is the high-water mark of the whole process, so it never
    // falls. If writing the dataset needed more than the import, this is the dataset's peak; the
    // earlier reading is printed for that comparison.
    const double rss = double(after.ru_maxrss) / 1024.0;
    std::cout << "imported " << r.titles << " titles; database " << fs::file_size(db) / (1024 * 1024) << " MiB"
              << std::endl;
    std::cout << "peak RSS before the import " << double(before.ru_maxrss) / 1024.0 << " MiB (writing the dataset)"
              << std::endl;
    std::cout << "rows=" << r.rows << " seconds=" << r.seconds << " rows_per_s=" << int64_t(double(r.rows) / r.seconds)
              << " peak_rss_mib=" << int64_t(rss) << std::endl;
    // A directory given with --keep stays, with the titles.db that enrich_lookup_bench reads.
    if (keep.empty())
        fs::remove_all(dir);
    return 0;
}
