// Makes one test document for the end-to-end tests: make_document pdf|xps|broken|endless FILE
// [PAGES] (Letter-size pages; endless: one page that never finishes rendering).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "fixtures/documents.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s pdf|xps|broken|endless FILE [PAGES]\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const int pages = argc > 3 ? std::atoi(argv[3]) : 1;
    try {
        if (kind == "pdf")
            fixtures::WritePdf(argv[2], fixtures::Pages(pages));
        else if (kind == "xps")
            fixtures::WriteXps(argv[2], fixtures::Pages(pages));
        else if (kind == "broken")
            fixtures::WriteBrokenFile(argv[2]);
        else if (kind == "endless")
            fixtures::WritePdfWithEndlessPage(argv[2]);
        else
            throw std::runtime_error("unknown kind " + kind);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.what());
        return 1;
    }
    return 0;
}
