#pragma once
// The checker's records and what it makes of them: one JSON object per line
// for each medium and speed (the same writer serves the children's answers
// and the report, the same reader `--merge`), the summary line, and the
// static HTML report.
#include <cstdint>
#include <string>
#include <vector>

#include "app/check/CheckJudge.h"

namespace check {

struct Record {
    std::string path;
    std::string sha256;
    std::string kind;     // "tape", "adfs", "dfs", "snapshot", "unknown"
    std::string speed;    // "fast", "normal", or "" (not a tape)
    Verdict verdict = Verdict::Failed;
    std::string message;
    double settleSeconds = 0;  // emulated
    double wallSeconds = 0;
    std::string firstFile;     // "" when unknown
};

// One line of JSON, without its line end. Wall time is left out when
// `withWall` is false (for comparing runs).
std::string ToJson(const Record& record, bool withWall = true);
// Reads a line ToJson wrote (or any object with those fields); false, with
// the reason, when the line is not one.
bool FromJson(const std::string& line, Record& record, std::string& error);

// Reports are sorted by path, then speed.
void SortRecords(std::vector<Record>& records);
bool Loaded(const std::vector<Record>& records);
// "12 runs of 8 media: 10 loaded, 1 error, 1 stuck, 0 crashed, 0 failed".
std::string Summary(const std::vector<Record>& records);

// Where the HTML report keeps a record's picture, under its folder.
std::string PictureName(const Record& record, bool thumbnail);
// index.html in `folder` (which must exist): the table of every record, a
// thumbnail of its last screen where screens/ has it.
bool WriteHtml(const std::string& folder, const std::vector<Record>& records, std::string& error);

// An RGB picture as a PNG file's bytes (8-bit RGB, no interlace).
std::vector<uint8_t> EncodeRgbPng(const std::vector<uint8_t>& rgb, int width, int height);
// The picture a quarter of the size each way, each pixel the mean of its 4 x 4.
std::vector<uint8_t> Shrunk(const std::vector<uint8_t>& rgb, int width, int height, int factor);

}  // namespace check
