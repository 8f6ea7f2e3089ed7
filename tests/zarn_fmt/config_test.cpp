// The zarn.toml file: upward search, every value and spelling, parse and
// read errors, a broken nearer file, and how the option sources combine.
#include "zarn_fmt/config.h"
#include "zarn_fmt/file_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace zarn_fmt {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory under the system's temporary path for the life of one test and deletes it
// with everything in it at scope exit.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // create_directories accepts a directory that already exists, so keeping concurrent runs apart
    // rests on the two random numbers in the name.
    path_ = fs::temp_directory_path() / ("zarn_fmt_config_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const fs::path& rel, std::string_view text) const {
    fs::create_directories((path_ / rel).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is written out
    // before the test goes on to read it. Binary mode keeps newlines from being translated on
    // Windows.
    std::ofstream(path_ / rel, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// The table form takes keys by name and passes over the unknown key and the other table. The
// fields of the expected value stand in the same order as the elements of the array form below.
TEST(FormatConfig, EveryValueAndSpelling) {
  auto all = parse_format_config(
      "[formatting]\nindent_style = \"tabs\"\nindent_width = 2\nmax_line_length = 80\ntrailing_commas = false\n"
      "final_newline = false\ncontainer_layout = \"prefer_multi_line\"\nimport_sort_order = \"module_path\"\n"
      "unknown = 1\n[other]\nx = 1\n");
  ASSERT_TRUE(all) << all.error().message;
  FileFormattingConfig expected{FileIndentStyle::Tabs, 2, 80, false, false, FileContainerLayoutStyle::PreferMultiLine,
                                FileImportSortOrder::ModulePath};
  EXPECT_EQ(*all, expected);
  auto as_array = parse_format_config(
      "formatting = [\"spaces\", 4, 100, true, true, \"prefer_single_line\", \"preserve\"]\n");
  ASSERT_TRUE(as_array) << as_array.error().message;
  EXPECT_EQ(as_array->container_layout, FileContainerLayoutStyle::PreferSingleLine);
  EXPECT_EQ(as_array->indent_style, FileIndentStyle::Spaces);
  // An enum value may also be written as a table whose only key is the value's name, here with an
  // empty body.
  auto as_table_variant = parse_format_config("[formatting]\ncontainer_layout = { auto = {} }\n");
  ASSERT_TRUE(as_table_variant) << as_table_variant.error().message;
  EXPECT_EQ(as_table_variant->container_layout, FileContainerLayoutStyle::Auto);
  // Empty text, a missing formatting table and a table with only unknown keys all give the default
  // config, not an error.
  for (std::string_view empty : {"", "[other]\nx = 1\n", "[formatting]\nnothing = true\n"}) {
    auto r = parse_format_config(empty);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, FileFormattingConfig{});
  }
}

TEST(FormatConfig, ParseErrors) {
  // Each text has one fault: a negative, quoted or fractional width, an unknown enum name, a
  // number for a boolean, a repeated key, a wrong type for the whole section, a short array, or
  // broken TOML. The table form may leave keys out, but the array form may not leave out elements.
  for (std::string_view bad : {
           "[formatting]\nindent_width = -1\n",
           "[formatting]\nindent_width = \"4\"\n",
           "[formatting]\nindent_width = 1.5\n",
           "[formatting]\ncontainer_layout = \"compact\"\n",
           "[formatting]\nindent_style = \"both\"\n",
           "[formatting]\ntrailing_commas = 1\n",
           "[formatting]\nindent_width = 2\nindent_width = 3\n",
           "formatting = 3\n",
           "formatting = [\"spaces\"]\n",
           "[formatting\n",
       }) {
    SCOPED_TRACE(bad);
    auto r = parse_format_config(bad);
    EXPECT_FALSE(r);
    // EXPECT_FALSE goes on after a failure, so the error is read only when there is one.
    if (!r) {
      EXPECT_FALSE(r.error().message.empty());
    }
  }
}

TEST(FormatConfig, UpwardSearch) {
  TempDir tmp;
  tmp.write("zarn.toml", "[formatting]\nindent_width = 8\n");
  fs::create_directories(tmp.path() / "a" / "b");
  fs::create_directories(tmp.path() / "a" / "zarn.toml");  // a directory is no candidate
  // doc.zarn is never written; the search needs only its path. It starts in a/b, passes over the
  // directory named zarn.toml in a, and ends at the file in the temporary root, which gives width
  // 8.
  auto found = load_format_config_for_path((tmp.path() / "a" / "b" / "doc.zarn").string());
  ASSERT_TRUE(found) << found.error().message;
  // The outer result tells whether the search failed, the inner one whether it found a file, so
  // both are checked before the config is read.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->config.indent_width, 8u);
  EXPECT_EQ((*found)->path, (tmp.path() / "zarn.toml").string());
  // A directory path starts at itself.
  auto from_dir = load_format_config_for_path((tmp.path() / "a" / "b").string());
  ASSERT_TRUE(from_dir && *from_dir);
  // A broken nearer file wins over a valid one further up.
  tmp.write("a/b/zarn.toml", "[formatting]\nindent_width = \"x\"\n");
  auto broken = load_format_config_for_path((tmp.path() / "a" / "b" / "doc.zarn").string());
  ASSERT_FALSE(broken);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // parser's own wording after it open.
  EXPECT_EQ(broken.error().message.rfind("failed to parse `" + (tmp.path() / "a" / "b" / "zarn.toml").string() + "`", 0), 0u)
      << broken.error().message;
  // Invalid UTF-8 cannot be read.
  tmp.write("a/b/zarn.toml", "x = \"\xff\"\n");
  auto unreadable = load_format_config_for_path((tmp.path() / "a" / "b" / "doc.zarn").string());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message.rfind("failed to read `", 0), 0u);
}

TEST(FormatConfig, NoFileAnywhere) {
  TempDir tmp;
  // The temporary directory's ancestors may hold a zarn.toml on some
  // machines; only check that the search ends without an error there.
  auto r = load_format_config_for_path((tmp.path() / "doc.zarn").string());
  EXPECT_TRUE(r);
}

TEST(FormatConfig, PrecedenceFileThenClientThenRequestThenDefaults) {
  // A null file, empty client settings and no request leave each option at its default.
  FormatOptions defaults = combine_format_options(nullptr, {}, std::nullopt);
  EXPECT_EQ(defaults, FormatOptions{});
  ClientFormattingSettings client;
  client.max_line_length = 80;
  client.final_newline = false;
  // The second field is false, which turns tabs on in the combined options, as the use_tabs check
  // below shows.
  RequestIndentation request{2, false};
  FormatOptions from_client = combine_format_options(nullptr, client, request);
  EXPECT_EQ(from_client.max_line_length, 80u);
  EXPECT_FALSE(from_client.final_newline);
  EXPECT_EQ(from_client.indent_width, 2u);
  EXPECT_TRUE(from_client.use_tabs);
  EXPECT_TRUE(from_client.trailing_commas);
  FileFormattingConfig file;
  file.max_line_length = 120;
  file.indent_style = FileIndentStyle::Spaces;
  file.import_sort_order = FileImportSortOrder::ModulePath;
  // Precedence is settled field by field, not source by source: the file's 120 beats the client's
  // 80, and its spaces beat the request's tabs, while fields it leaves unset fall through.
  FormatOptions combined = combine_format_options(&file, client, request);
  EXPECT_EQ(combined.max_line_length, 120u);
  EXPECT_FALSE(combined.use_tabs);
  EXPECT_EQ(combined.indent_width, 2u);  // not set in the file: the request's
  EXPECT_FALSE(combined.final_newline);  // not set in the file: the client's
  EXPECT_EQ(combined.import_sort_order, ImportSortOrder::ModulePath);
}

TEST(FormatConfig, BrokenFileFallsBackAndIsReportedOncePerState) {
  TempDir tmp;
  std::string doc = (tmp.path() / "doc.zarn").string();
  tmp.write("zarn.toml", "[formatting]\nmax_line_length = -5\n");
  ClientFormattingSettings client;
  client.max_line_length = 70;
  ConfigErrorGate gate;
  // A broken file does not stop the resolution. The result carries the error together with options
  // built from the other sources, so the line length is the client's 70.
  auto first = resolve_format_options(doc, client, RequestIndentation{4, true});
  ASSERT_TRUE(first.config_error);
  EXPECT_EQ(first.options.max_line_length, 70u);
  EXPECT_TRUE(gate.should_report(first));
  EXPECT_FALSE(gate.should_report(resolve_format_options(doc, client, std::nullopt)));
  // Another document under the same broken file: already reported.
  EXPECT_FALSE(gate.should_report(resolve_format_options((tmp.path() / "other.zarn").string(), client, std::nullopt)));
  tmp.write("zarn.toml", "[formatting]\nmax_line_length = \"wide\"\n");
  // The path is the same but the file now fails in a different way, which counts as a new state
  // and is reported again.
  EXPECT_TRUE(gate.should_report(resolve_format_options(doc, client, std::nullopt)));
  tmp.write("zarn.toml", "[formatting]\nmax_line_length = 90\n");
  auto healthy = resolve_format_options(doc, client, std::nullopt);
  EXPECT_FALSE(healthy.config_error);
  EXPECT_EQ(healthy.options.max_line_length, 90u);
  EXPECT_FALSE(gate.should_report(healthy));
  tmp.write("zarn.toml", "[formatting]\nmax_line_length = -5\n");
  // This is the same text that was reported first, yet it is reported once more, because the gate
  // has since been given a different error and then a healthy result.
  EXPECT_TRUE(gate.should_report(resolve_format_options(doc, client, std::nullopt)));
}

}  // namespace
}  // namespace zarn_fmt
