// Switches LC_NUMERIC to a German locale (decimal comma) for the life of the object, making the
// locale in a temporary directory with localedef when the system has none installed.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

class GermanNumbers {
  public:
    GermanNumbers() {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = old ? old : "C";
        if (try_set()) return;
        const char* old_path = std::getenv("LOCPATH");
        if (old_path) saved_locpath_ = old_path;
        auto dir = std::filesystem::temp_directory_path() / "pn_test_locales";
        std::filesystem::create_directories(dir);
        std::string command =
            "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8")) return;
        ::setenv("LOCPATH", dir.c_str(), 1);
        try_set();
    }
    ~GermanNumbers() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (saved_locpath_)
            ::setenv("LOCPATH", saved_locpath_->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    GermanNumbers(const GermanNumbers&) = delete;
    GermanNumbers& operator=(const GermanNumbers&) = delete;

    bool active() const { return active_; }

  private:
    bool try_set() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, name)) return active_ = true;
        return false;
    }

    std::string saved_;
    std::optional<std::string> saved_locpath_;
    bool active_ = false;
};

} // namespace test_support
