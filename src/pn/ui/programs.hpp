// Running other programs: the run-a-program form and the Accessories menu read from "accessry.txt".
//
// A program is always started directly, never through a shell: the program named (checked to be a
// file, or found in PATH) is the program run, and the parameters are split into arguments at
// blanks, with double quotes grouping words. Nothing in a parameter or an accessory line is
// expanded or interpreted. Started programs run on their own; the viewer neither waits for them
// nor watches them, and reaps those that have ended whenever it starts another.
//
// "accessry.txt" is looked for in the current directory (the model's), then in the home
// directory, then in the program's directory. Its lines:
//   name=command            an item; "name=[directory] command" runs it in that directory
//   *name=command           started once at start-up, not shown
//   name>  ...  ENDMENU     a submenu; submenus nest
//   (empty line)            a separator in the Accessories menu
//   ;comment
// Since the file in the model's directory comes with the model, its autostart entries are started
// only after the user has seen them and agreed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pn {

/// Menu ids of accessory entries: this base plus the entry number.
inline constexpr int accessory_id_base = 0x2000;
inline constexpr int accessory_limit = 1024;
/// The Accessories menu is the sixth of the menu bar.
inline constexpr int accessories_popup_index = 5;
inline constexpr std::string_view accessories_file_name = "accessry.txt";
/// The longest program or parameters text the run form keeps.
inline constexpr std::size_t run_text_limit = 256;

/// Splits a command line into words at blanks and tabs; double quotes group words and are removed.
std::vector<std::string> split_command_line(std::string_view line);

/// Starts the program with the arguments in the directory (empty: the current one); false when it
/// cannot be started.
bool spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& directory = {});

/// True when the path names an existing file that is not a directory.
bool runprog_exists(const std::string& path);
/// Looks the name up in the directories of PATH; true, with the full path in name, when found.
bool runprog_find_in_path(std::string& name);

/// The "run" key-in: "run [program [parameters]]" opens the run form with the program and
/// parameters given (else the ones remembered from the last run). 0 when the form cannot be made.
int run_program_keyin(std::string_view line);
/// The menu command: the form with the remembered program; 1.
int cmd_run_program();

/// What the run form remembers between runs.
struct run_memory {
    std::string program, parameters;
    int in_vterm = 0, vterm_stays = 0, program_active = 1;
    std::string last_filter = "All Files (*)";
};
const run_memory& run_program_memory();

/// One accessory: its command line and working directory (empty: the current one). A separator
/// has neither.
struct accessory_entry {
    std::string command, directory;
    bool separator = false;
};

/// One row of the Accessories menu as built: an item (its id), a separator, or a submenu with its
/// own rows.
struct accessory_row {
    enum kind_t { item, separator, submenu } kind = item;
    int id = 0;
    std::string text;
    std::vector<accessory_row> rows;
};

/// The first accessories file that opens: the current directory's, the home directory's, the
/// program directory's; nullopt when none does.
std::optional<std::string> accessories_find(const std::string& program_dir);

/// Reads the menu from the file's text into the table; parse errors go to print_status. Returns the
/// top-level rows, without separators at the end.
std::vector<accessory_row> accessories_parse_menu(std::string_view text);
/// Rebuilds the Accessories menu from the file found; an empty menu when there is none.
void accessories_build_menu(const std::string& program_dir);

/// Starts entry n; entries beyond the table are ignored. A failure shows the "User Program" box.
/// design_dir names the working directory in that message when the entry has none.
bool accessories_run(int entry, const std::string& design_dir = {});
/// A menu command id of an accessory: runs it and answers true; false for any other id.
bool accessories_handle_command(int menu_id, const std::string& design_dir = {});

/// How autostart asks before starting the entries of a file that came with the model: given the
/// file and the command lines, true to start them. By default a question box.
using autostart_question =
    std::function<bool(const std::string& path, const std::vector<std::string>& commands)>;
void set_autostart_question(autostart_question ask);

/// Starts the file's autostart entries once (asking first unless the file is the home or program
/// directory's). The number of programs started.
int accessories_autostart(const std::string& program_dir);

/// The accessory table (tests).
const std::vector<accessory_entry>& accessory_table();
/// Forgets the table, the run form's memory and the question (tests).
void reset_programs();

} // namespace pn
