// travon-table-files OUTPUT_FOLDER: writes the tables compiled into the three unit modules as table
// data files (travon/unit_tables.h), kesmar.toml, lundor.toml and pirsel.toml. The build runs it,
// so the files hold exactly the compiled doubles and cannot drift from the modules.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "travon/unit_tables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: travon-table-files OUTPUT_FOLDER\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const char* unit : {"Kesmar", "Lundor", "Pirsel"}) {
      std::string file = unit;
      file[0] = static_cast<char>(file[0] - 'A' + 'a');
      const travon::catalogue::UnitTable& table = travon::catalogue::builtInUnitTable(unit);
      travon::catalogue::writeUnitTable(
          table, folder / (file + ".toml"),
          {"The coefficient table compiled into the unit module " + std::string(unit) + ", written out by the",
           "build (travon-table-files) from unit_model/tables/" + file + "_table.cpp: do not edit. Its lists are",
           "synthetic, fitted to the unit's loss model (that file says how). A machine loads a table like",
           "this one with table = \"FILE\"; `travon fit --plan PLAN --table FILE` writes one from measured maps."});
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travon-table-files: %s\n", e.what());
    return 1;
  }
  return 0;
}
