#include <cstdio>

int main(int, char**)
{
    std::fprintf(stderr, "usage: quendal-enrichment serve|import|import-warnings ... --config DIR\n");
    return 2;
}
