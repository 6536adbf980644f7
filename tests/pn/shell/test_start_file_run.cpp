// The viewer on start files it cannot review: the real start-up, run in a child process on the
// offscreen screen, must end with code 1 after its note and leave every file beside the start file as
// it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "platform/dialogs.hpp"
#include "pn/model/project_files.hpp"
#include "pn/shell/app.hpp"
#include "resources/embedded.hpp"
#include "winsys/frame.hpp"

namespace {

namespace fs = std::filesystem;

/// Names the start file when this process is the child that runs the viewer.
constexpr const char* run_variable = "PN_TEST_START_FILE_RUN";
/// Where the child writes the texts of the boxes it showed.
constexpr const char* notes_variable = "PN_TEST_START_FILE_NOTES";
constexpr unsigned child_time_limit_s = 60;

/// In the child: runs the program on the start file and ends the process with its exit code.
class ViewerRun : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* file = std::getenv(run_variable);
        if (!file) return;
        resources::install_embedded_resources();
        app_install_callbacks();
        const auto ok = std::int32_t(platform::Answer::ok);
        platform::script_answers({ok, ok, ok, ok});
        std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "panoscope").string();
        std::vector<char*> argv{program.data(), const_cast<char*>(file), nullptr};
        const int code = winsys::run_program(2, argv.data());
        std::ofstream notes(std::getenv(notes_variable));
        for (const std::string& text : platform::take_scripted_box_texts())
            notes << text << '\n';
        notes.close();
        std::_Exit(code != 0 ? code : app_exit_code());
    }
};

const auto* const viewer_run = ::testing::AddGlobalTestEnvironment(new ViewerRun);

struct StartFileRun : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("pn_start_run_" + std::to_string(::getpid()));
    fs::path model = root / "Model Dir";
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(model);
        fs::create_directories(root / "home");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(model / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    /// Every file of the model folder with its bytes.
    std::map<std::string, std::vector<std::uint8_t>> snapshot() const {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const auto& entry : fs::directory_iterator(model))
            files[entry.path().filename().string()] = base::read_file(entry.path().string());
        return files;
    }
    /// Runs the viewer on the file in the model folder; its exit code, and the notes it showed.
    int run(const std::string& name, std::string& notes) {
        const std::string notes_path = (root / "notes.txt").string();
        fs::remove(notes_path);
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv(run_variable, name.c_str(), 1);
            ::setenv(notes_variable, notes_path.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("HOME", (root / "home").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (root / "home").c_str(), 1);
            if (::chdir(model.c_str()) != 0) std::_Exit(90);
            // A start-up that goes on into the main loop would wait for the user for ever.
            ::alarm(child_time_limit_s);
            // The environments run only when some test is chosen; the viewer's ends the process first.
            ::execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=ProjectNames.*",
                    static_cast<char*>(nullptr));
            std::_Exit(91);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const auto bytes = fs::exists(notes_path) ? base::read_file(notes_path) : std::vector<std::uint8_t>{};
        notes.assign(bytes.begin(), bytes.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(StartFileRun, AnUnreadableStartFileEndsWithOneAndTouchesNothing) {
    write_seed_file(model / "whole.dgn");
    const std::vector<std::uint8_t> header = base::read_file((model / "whole.dgn").string());
    fs::remove(model / "whole.dgn");
    const std::vector<std::uint8_t> cut_element = {0x08, 0x06, 0x20, 0x00, 0x01, 0x02};
    std::vector<std::uint8_t> damaged(header.begin(), header.end() - 2); // the header, no end mark
    damaged.insert(damaged.end(), cut_element.begin(), cut_element.end());

    struct bad_start {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason; ///< what the note says beside the name
    };
    const std::vector<bad_start> cases = {
        {"empty.dgn", {}, "is not design file format"},
        {"short.dgn", std::vector<std::uint8_t>(header.begin(), header.begin() + 700),
         "is not design file format"},
        {"damaged.dgn", damaged, "is cut short at byte 1536"},
    };
    for (const bad_start& c : cases) {
        write(c.name, c.bytes);
        // Companion files of an earlier run sit beside the start file.
        const std::string stem = fs::path(c.name).stem().string();
        write(stem + ".set", {'P', 'N', ' ', 'k', 'e', 'p', 't', '\n'});
        write(stem + ".pvf", {'v', 'i', 'e', 'w', 's', '\n'});
    }
    const auto before = snapshot();
    for (const bad_start& c : cases) {
        SCOPED_TRACE(c.name);
        std::string notes;
        EXPECT_EQ(run(c.name, notes), exit_start_failed);
        EXPECT_NE(notes.find(std::string("Panoscope could not read ") + c.name), std::string::npos) << notes;
        EXPECT_NE(notes.find(c.reason), std::string::npos) << notes;
    }
    EXPECT_EQ(snapshot(), before);
}

} // namespace
