// Plant-design label files: both forms, the lookups, attribute order and changes, file finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/status.hpp"
#include "pn/model/labels.hpp"

namespace {

class LabelsTest : public ::testing::Test {
  protected:
    std::vector<std::string> messages;
    base::StatusSink old_sink;
    std::filesystem::path dir;

    void SetUp() override {
        labels_reset();
        label_names_init();
        old_sink = base::set_status_sink([this](std::string_view t) { messages.emplace_back(t); });
        dir = std::filesystem::temp_directory_path() /
              ("labels_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        base::set_status_sink(old_sink);
        labels_reset();
        std::filesystem::remove_all(dir);
    }
    std::string write(const std::string& name, std::string_view bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return (dir / name).string();
    }
    /// The attributes of a key as "name=value" in file order, "" when it has no entry.
    static std::vector<std::string> shown(const zeps_linkage_key& key) {
        std::vector<std::string> out;
        label_entry* e = label_find_entry(&key);
        if (!e) return out;
        for (auto& [n, v] : label_attributes_in_file_order(*e))
            out.push_back(n + "=" + v);
        return out;
    }
};

const char* example = "krl_file_type { 1 0 }\n"
                      "lbl{ 4097 12 3 77 text{line_number: P-1001\n"
                      "service : Cooling water\n"
                      "insulation:\n"
                      "}}\n";

TEST_F(LabelsTest, ExampleFileShowsItsAttributes) {
    label_read_text(example);
    EXPECT_EQ(shown({4097, 12, 3, 77}),
              (std::vector<std::string>{"PN_LABEL_KEY:=4097 12 3 77", "line_number:=P-1001",
                                        "service:=Cooling water", "insulation:="}));
    zeps_linkage_key key{4097, 12, 3, 77};
    label_entry* e = label_find_entry(&key);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->on_demand);
    EXPECT_FALSE(e->values[e->order[3]]); // no value, not an empty one
    // Names are kept in ascending index order whatever the line order.
    EXPECT_TRUE(std::is_sorted(e->names.begin(), e->names.end()));
    // An unknown key in a file with labels says so.
    EXPECT_EQ(shown({1, 2, 3, 4}),
              (std::vector<std::string>{"PN_LABEL_KEY:=1 2 3 4", "not_found:=<1, 2, 3, 4>"}));
    EXPECT_EQ(label_find_entry(nullptr), nullptr);
}

TEST_F(LabelsTest, LinesParseIntoNamesAndValues) {
    label_read_text("lbl{ 1 0 0 0 text{size   :  6 in  \n\tunit P\t101 \nservice: first\nservice: second\n"
                    "\nbare\nfree text here\n}}");
    EXPECT_EQ(shown({1, 0, 0, 0}),
              (std::vector<std::string>{"PN_LABEL_KEY:=1 0 0 0", "size:=6 in", "unit=P101", "service:=first",
                                        "=", "bare=", "free=text here"}));
    // A line end straight after "text{" gives an attribute with the empty name first.
    label_read_text("lbl{ 2 0 0 0 text{\na: 1\n}}");
    EXPECT_EQ(shown({2, 0, 0, 0}), (std::vector<std::string>{"PN_LABEL_KEY:=2 0 0 0", "=", "a:=1"}));
    // Empty lines are all kept, under the reserved empty name, which joins no name list.
    const std::size_t names = label_name_count();
    const int list_size = label_names_text_size();
    label_read_text("lbl{ 3 0 0 0 text{\na: 1\n\n  \nb: 2\n}}");
    EXPECT_EQ(shown({3, 0, 0, 0}),
              (std::vector<std::string>{"PN_LABEL_KEY:=3 0 0 0", "=", "a:=1", "=", "=", "b:=2"}));
    zeps_linkage_key k{3, 0, 0, 0};
    label_entry* e = label_find_entry(&k);
    ASSERT_TRUE(e);
    EXPECT_EQ(std::count(e->names.begin(), e->names.end(), label_name_empty), 3);
    EXPECT_EQ(label_name_count(), names + 1); // "b:" alone is new
    EXPECT_EQ(label_names_text_size(), list_size + 3);
}

TEST_F(LabelsTest, OrderHoldsWhateverTheLineOrderAndFirstDuplicateWins) {
    // Names interned in one order, then used by a later entry in another: the entry's names stay sorted by
    // index, and the file order is kept apart.
    label_read_text("lbl{ 1 0 0 0 text{alpha: 1\nbeta: 2\ngamma: 3\n}}");
    label_read_text("lbl{ 2 0 0 0 text{gamma: c\nalpha: a\nbeta: b\nalpha: again\n}}"
                    "lbl{ 2 0 0 0 text{alpha: later entry of the same key\n}}");
    zeps_linkage_key k{2, 0, 0, 0};
    label_entry* e = label_find_entry(&k);
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::is_sorted(e->names.begin(), e->names.end()));
    EXPECT_EQ(shown(k),
              (std::vector<std::string>{"PN_LABEL_KEY:=2 0 0 0", "gamma:=c", "alpha:=a", "beta:=b"}));
    // Binary search by name index finds every attribute.
    for (const char* n : {"alpha:", "beta:", "gamma:"}) {
        std::uint16_t idx = label_name_index(n, true);
        EXPECT_TRUE(std::binary_search(e->names.begin(), e->names.end(), idx)) << n;
    }
}

TEST_F(LabelsTest, BinaryFileLosesOnlyItsCutRecord) {
    std::string b = {char(1), char(0)};
    auto record = [&](std::uint16_t w0, const std::string& text) {
        for (std::uint16_t w : {w0, std::uint16_t(5), std::uint16_t(6), std::uint16_t(7)}) {
            b.push_back(char(w & 0xFF));
            b.push_back(char(w >> 8));
        }
        b.push_back(char(text.size()));
        b.push_back(0);
        b += text;
    };
    record(1, "tag: P-101\nservice: Pump");
    record(0xA002, "tag: P-102"); // bits 13 and 15 of the first word are dropped from the key
    record(3, "tag: P-103 cut short");
    b.resize(b.size() - 4);
    label_read_binary(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
    EXPECT_EQ(shown({1, 5, 6, 7}).size(), 3u);
    EXPECT_EQ(shown({0x0002, 5, 6, 7}), (std::vector<std::string>{"PN_LABEL_KEY:=2 5 6 7", "tag:=P-102"}));
    EXPECT_EQ(shown({0xA002, 5, 6, 7})[1], "tag:=P-102");
    EXPECT_EQ(shown({3, 5, 6, 7})[1], "not_found:=<3, 5, 6, 7>");
}

TEST_F(LabelsTest, CutAndDamagedFilesNeverFail) {
    std::string text = example;
    for (std::size_t n = 0; n <= text.size(); ++n) {
        labels_reset();
        label_read_text(text.substr(0, n));
        label_read_binary(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), n));
    }
    std::uint32_t seed = 99;
    for (int round = 0; round < 2000; ++round) {
        std::string d = text;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            d[(seed >> 8) % d.size()] = char(seed >> 16);
        }
        label_read_text(d);
        label_read_binary(std::span(reinterpret_cast<const std::uint8_t*>(d.data()), d.size()));
    }
    // Fewer than four key numbers are reported; the entry is still made.
    messages.clear();
    label_read_text("lbl{ 9 8 text{a: b}}");
    EXPECT_EQ(messages, std::vector<std::string>{"error, bad lbl entry format.\n"});
    EXPECT_EQ(shown({9, 8, 0, 0}).size(), 2u);
}

TEST_F(LabelsTest, EntriesWithoutLabelDataCarryOnlyTheKey) {
    label_file_load((dir / "nolabels.dgn").string());
    zeps_linkage_key k{7, 7, 7, 7};
    label_entry* e = label_find_entry(&k);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->on_demand);
    EXPECT_TRUE(label_entry_key_only(*e));
    EXPECT_EQ(shown(k), std::vector<std::string>{"PN_LABEL_KEY:=7 7 7 7"});
    label_release_entry(e);
    label_file_load_end();
}

TEST_F(LabelsTest, FilesAreFoundBesideTheDesignFile) {
    write("piping.dgnI", example);
    std::string bin = {char(0), char(0), char(1), char(0), char(2), char(0),
                       char(3), char(0), char(4), char(0), char(5), char(0)};
    bin += "tag:X";
    write("equip.lbl", bin);
    label_file_load((dir / "piping.dgn").string());
    EXPECT_EQ(shown({4097, 12, 3, 77})[1], "line_number:=P-1001");
    // A reference loaded inside: its own labels, then the master's again.
    label_file_load((dir / "equip.dgn").string());
    EXPECT_EQ(shown({1, 2, 3, 4})[1], "tag:=X");
    EXPECT_EQ(shown({4097, 12, 3, 77})[1], "not_found:=<4097, 12, 3, 77>");
    label_file_load_end();
    EXPECT_EQ(shown({4097, 12, 3, 77})[1], "line_number:=P-1001");
    label_file_load_end();
    int kept = 0;
    label_for_each_entry([&](label_entry&) { return ++kept, false; });
    EXPECT_EQ(kept, 2);
}

TEST_F(LabelsTest, InterfaceDataNamesTheLabelFile) {
    write("lines.txt", example);
    ctl_record project;
    ctl_dgn_entry entry;
    entry.name = "[PROJ]PIPING.DGN;2";
    entry.label = "LINES.TXT"; // another letter case than the file: the lower-case name is tried
    project.dgn_entries.push_back(entry);
    entry.name = "other.dgn";
    entry.label = "missing.lbl";
    project.dgn_entries.push_back(entry);
    label_set_interface(&project);
    label_file_load((dir / "piping.dgn").string());
    EXPECT_EQ(shown({4097, 12, 3, 77})[1], "line_number:=P-1001");
    label_file_load_end();
    messages.clear();
    label_file_load((dir / "other.dgn").string());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Label file " + (dir / "missing.lbl").string() +
                               " failed to open for read.\ncannot read " + (dir / "missing.lbl").string() +
                               ": No such file or directory\n");
    label_file_load_end();
    label_set_interface(nullptr);
}

// The file being read is named in the text window as the characters its host name holds: a name
// in UTF-8 shows as its Latin-1 letters, not as the two bytes of each.
TEST_F(LabelsTest, TheFileBeingReadIsNamedAsTheCharactersItsNameHolds) {
    const std::filesystem::path accented = dir / "Gr\xC3\xB6\xC3\x9F"
                                                 "e";
    std::filesystem::create_directories(accented);
    messages.clear();
    label_file_load((accented / "T\xC3\xBCr.dgn").string());
    label_file_load_end();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), " T\xFCr.dgn - " + dir.string() +
                                   "/Gr\xF6\xDF"
                                   "e/");
}

// A label file that is a FIFO is refused without waiting and said with the reason, both names as
// the characters their host names hold.
TEST_F(LabelsTest, AFifoLabelFileIsSaidWithTheReason) {
    const std::filesystem::path accented = dir / "Gr\xC3\xB6\xC3\x9F"
                                                 "e";
    std::filesystem::create_directories(accented);
    ASSERT_EQ(::mkfifo((accented / "l\xC3\xA4ngs.lbl").c_str(), 0600), 0);
    ctl_record project;
    ctl_dgn_entry entry;
    entry.name = "piping.dgn";
    entry.label = "l\xC3\xA4ngs.lbl";
    project.dgn_entries.push_back(entry);
    label_set_interface(&project);
    messages.clear();
    label_file_load((accented / "piping.dgn").string());
    label_file_load_end();
    label_set_interface(nullptr);
    ASSERT_FALSE(messages.empty());
    const std::string shown = dir.string() + "/Gr\xF6\xDF"
                                             "e/l\xE4ngs.lbl";
    EXPECT_EQ(messages[0], "Label file " + shown + " failed to open for read.\ncannot read " + shown +
                               ": not a regular file\n");
}

TEST_F(LabelsTest, AttributesChangeInPlace) {
    label_read_text(example);
    zeps_linkage_key k{4097, 12, 3, 77};
    label_entry* e = label_find_entry(&k);
    display_object a, b;
    label_attach_object(&k, a);
    label_attach_object(&k, b);
    EXPECT_EQ(a.group, e);
    EXPECT_EQ(e->objects, &b);
    EXPECT_EQ(b.next_of_element, &a);

    EXPECT_TRUE(label_set_attribute(a, "service:", "Sea water", false));
    EXPECT_FALSE(label_set_attribute(a, "PN_LABEL_KEY:", "1 1 1 1", true));
    EXPECT_FALSE(label_set_attribute(a, "design_temp:", "60 C", false));
    EXPECT_TRUE(label_set_attribute(a, "design_temp:", "60 C", true));
    EXPECT_TRUE(label_set_attribute(a, "aaa_first:", nullptr, true));
    // The same record, so every object and any kept list still see it.
    EXPECT_EQ(label_find_entry(&k), e);
    EXPECT_EQ(a.group, e);
    EXPECT_TRUE(std::is_sorted(e->names.begin(), e->names.end()));
    EXPECT_EQ(shown(k), (std::vector<std::string>{"PN_LABEL_KEY:=4097 12 3 77", "line_number:=P-1001",
                                                  "service:=Sea water", "insulation:=", "design_temp:=60 C",
                                                  "aaa_first:="}));
    display_object lone;
    EXPECT_FALSE(label_set_attribute(lone, "service:", "x", true));
    // A group the model made for an element without labels has no attributes to change.
    element_group plain;
    plain.objects = &lone;
    lone.group = &plain;
    EXPECT_FALSE(label_set_attribute(lone, "service:", "x", true));
    EXPECT_EQ(label_entry_of(&plain), nullptr);
    EXPECT_EQ(label_entry_of(a.group), e);
    EXPECT_FALSE(label_set_attribute(a, nullptr, "x", true));
}

TEST_F(LabelsTest, NameTableKeepsItsReservedNames) {
    EXPECT_EQ(label_name_index("not_found:", true), label_name_not_found);
    EXPECT_EQ(label_name_index("PN_LABEL_KEY:", true), label_name_absent);
    EXPECT_EQ(label_name_index("", true), label_name_absent);
    std::uint16_t a = label_name_index("zeta:", false);
    EXPECT_EQ(label_name_index("zeta:", false), a);
    EXPECT_EQ(label_names_text_size(), int(9 + 11 + 14 + 6));
}

} // namespace
