/*
 * Builds the whole text in one pass: first the numbered sets that select by level, then one that
 * combines earlier sets by name, then the manipulation lines, which pick sets by number.
 */
#include "display_set_file.hpp"

#include "base/format.hpp"

namespace sample {

std::string plant_display_set_file(int level_process, int level_utility, int level_valves,
                                   int level_structure, int level_platforms) {
    std::string t = "Display Set File Version 1.0\n\n\n[DEFINITION SECTION]";
    t += base::format("\n<Display Set>\n 1 Process lines\nProcess piping of every unit\n\n<Definition>\n"
                      " FIND Level %d\n",
                      level_process);
    t += base::format("\n<Display Set>\n 2 Utility lines\nUtility piping, drawn as wire\n\n<Definition>\n"
                      " FIND Level %d\n",
                      level_utility);
    t += base::format("\n<Display Set>\n 3 Valves\nValves in signal red\n\n<Definition>\n FIND Level %d\n"
                      "\n<Material>\n sample.pal\n material signal red\n color 0.9 0.1 0.1\n ambient 0.1\n"
                      " diffuse 0.7\n reflect 0.4\n transmit 0\n refract 1\n specular 0.5\n finish 0.9\n",
                      level_valves);
    t += base::format(
        "\n<Display Set>\n 4 Structure\nSteel and platforms\n\n<Definition>\n FIND Level %d,%d\n",
        level_structure, level_platforms);
    // This set refers to the others by title, so Process lines, Utility lines and Valves must be
    // spelt here exactly as in their own title lines above.
    t += "\n<Display Set>\n 5 Piping without valves\n\n\n<Definition>\n FIND Display Set Process lines, "
         "Utility "
         "lines\n THROW AWAY Display Set Valves\n";
    // 2 and 3 are the numbers given above to Utility lines and Valves, so renumbering the sets
    // means changing these too.
    t += "\n\n[MANIPULATION SECTION]\nshow wire hilight \n 2 w\n 3 c\n";
    return t;
}

} // namespace sample
