// The FMU's archive and its model description.
#include "travon/fmu_export.h"

#include <dlfcn.h>
#include <elf.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "travon/catalogue.h"
#include "travon/fmu_model.h"
#include "travon/loader.h"
#include "travon/report.h"
#include "travon/results.h"
#include "travon/version.h"

namespace travon::fmu {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A unit of the results in SI base units: exponents of kg, m, s and rad and a factor.
struct BaseUnit {
  std::string_view unit;
  int kg, m, s, rad;
  double factor;
};

constexpr BaseUnit baseUnits[] = {
    {"s", 0, 0, 1, 0, 1.0},          {"%", 0, 0, 0, 0, 0.01},
    {"rpm", 0, 0, -1, 1, 0.10471975511965977},  // 2 pi / 60
    {"N·m", 1, 2, -2, 0, 1.0},       {"Pa", 1, -1, -2, 0, 1.0},
    {"bar", 1, -1, -2, 0, 1e5},      {"kW", 1, 2, -3, 0, 1e3},
    {"m³/s", 0, 3, -1, 0, 1.0},      {"l/min", 0, 3, -1, 0, 1e-3 / 60.0},
    {"-", 0, 0, 0, 0, 1.0},
};

std::string unitDefinition(std::string_view unit) {
  std::string xml = "    <Unit name=\"" + escaped(unit) + "\">";
  for (const BaseUnit& b : baseUnits) {
    if (b.unit != unit) continue;
    xml += "<BaseUnit";
    if (b.kg != 0) xml += " kg=\"" + std::to_string(b.kg) + "\"";
    if (b.m != 0) xml += " m=\"" + std::to_string(b.m) + "\"";
    if (b.s != 0) xml += " s=\"" + std::to_string(b.s) + "\"";
    if (b.rad != 0) xml += " rad=\"" + std::to_string(b.rad) + "\"";
    if (b.factor != 1.0) xml += " factor=\"" + exactNumber(b.factor) + "\"";
    xml += "/>";
  }
  return xml + "</Unit>\n";
}

const char* causalityName(Causality causality) {
  switch (causality) {
    case Causality::Input: return "input";
    case Causality::Output: return "output";
    case Causality::Local: return "local";
    case Causality::Parameter: return "parameter";
  }
  return "local";
}

// Two FNV-1a hashes of the text, as a GUID's 32 hex digits.
std::string guidOf(std::string_view text) {
  std::uint64_t a = 14695981039346656037ull, b = 1099511628211ull * 31;
  for (const unsigned char c : text) {
    a = (a ^ c) * 1099511628211ull;
    b = (b ^ c) * 1099511628211ull + 0x9e3779b97f4a7c15ull;
  }
  char out[40];
  std::snprintf(out, sizeof out, "{%08x-%04x-%04x-%04x-%012llx}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xffff),
                static_cast<unsigned>(b >> 48),
                static_cast<unsigned long long>(b & 0xffffffffffffull));
  return out;
}

// The folder of the host services' library (libtravon_mex.so), beside which the FMU's library is
// built and installed (fmu/).
std::filesystem::path hostLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&travon::loadModule), &info) == 0 || info.dli_fname == nullptr)
    throw std::runtime_error("cannot find the host services' library");
  return std::filesystem::canonical(info.dli_fname);
}

// The module `elf` (a 64-bit little-endian shared object) with its run path, which in the build
// tree names the build's library folder, pointed at the FMU's binaries/<platform>/ instead, where
// the host services' library is (the modules find it loaded already, by its name, in any case).
// The path is overwritten in place and padded with zeros, or emptied where the new one does not
// fit.
std::string withFmuRunPath(std::string elf, const std::string& file, std::string_view platform) {
  const auto bad = [&] { return std::runtime_error(file + " is not a 64-bit shared object"); };
  if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0 ||
      elf[EI_CLASS] != ELFCLASS64)
    throw bad();
  const auto read = [&](auto& value, std::size_t offset) {
    if (offset + sizeof value > elf.size()) throw bad();
    std::memcpy(&value, elf.data() + offset, sizeof value);
  };
  Elf64_Ehdr header;
  read(header, 0);
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  for (std::size_t i = 0; i < segments.size(); ++i)
    read(segments[i], header.e_phoff + i * header.e_phentsize);
  // A virtual address of a loaded segment as an offset in the file.
  const auto fileOffset = [&](Elf64_Addr address) -> std::size_t {
    for (const Elf64_Phdr& p : segments)
      if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_filesz)
        return address - p.p_vaddr + p.p_offset;
    throw bad();
  };
  for (const Elf64_Phdr& p : segments) {
    if (p.p_type != PT_DYNAMIC) continue;
    Elf64_Addr strtab = 0;
    std::vector<Elf64_Xword> paths;
    for (std::size_t at = p.p_offset; at + sizeof(Elf64_Dyn) <= p.p_offset + p.p_filesz;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      read(entry, at);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_STRTAB) strtab = entry.d_un.d_ptr;
      if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH) paths.push_back(entry.d_un.d_val);
    }
    if (paths.empty()) return elf;
    const std::size_t strings = fileOffset(strtab);
    const std::string fmuPath = "$ORIGIN/../../binaries/" + std::string(platform);
    for (const Elf64_Xword path : paths) {
      const std::size_t start = strings + path;
      const std::size_t end = elf.find('\0', start);
      if (start >= elf.size() || end == std::string::npos) throw bad();
      const std::string replacement = end - start >= fmuPath.size() ? fmuPath : "";
      std::fill(elf.begin() + static_cast<std::ptrdiff_t>(start),
                elf.begin() + static_cast<std::ptrdiff_t>(end), '\0');
      std::copy(replacement.begin(), replacement.end(), elf.begin() + static_cast<std::ptrdiff_t>(start));
    }
  }
  return elf;
}

class Archive {
 public:
  explicit Archive(const std::filesystem::path& file) : file_(file) {
    zip_ = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (zip_ == nullptr) throw std::runtime_error("cannot write " + file.string());
  }
  ~Archive() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  void add(const std::string& name, std::string_view data) {
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 0, 1, 0, 1980};  // a fixed date: the same scenario, the same archive
    if (zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1) != ZIP_OK ||
        zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip_) != ZIP_OK) {
      throw std::runtime_error("cannot write " + name + " into " + file_.string());
    }
  }

  void close() {
    const int status = zipClose(zip_, nullptr);
    zip_ = nullptr;
    if (status != ZIP_OK) throw std::runtime_error("cannot write " + file_.string());
  }

 private:
  std::filesystem::path file_;
  zipFile zip_ = nullptr;
};

// Where the files the scenario reads go in the FMU: each file's path as the run reads it and its
// name below resources/scenario_files/, and the scenario's folder there (relative file names are
// taken from it). The files keep their places relative to the scenario's folder, so the scenario's
// text and the machine file's are packed as they are, and the FMU's run reads the same bytes the
// run of the scenario reads. `folders` are the folders a file's path passes through (a ".." walks
// back out of one), which the archive holds even where no file lies in them.
struct PackedFiles {
  std::filesystem::path folder = ".";
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  std::set<std::string> folders;
};

// The longest folder that holds both `a` and `b` (absolute, lexically normal).
std::filesystem::path commonFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::filesystem::path common;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j)
    common /= *i;
  return common;
}

PackedFiles packedFiles(const Scenario& s, std::string_view text,
                        const std::filesystem::path& scenarioFolder) {
  namespace fs = std::filesystem;
  PackedFiles packed;
  if (s.inputFiles.empty()) return packed;
  const fs::path folder = (scenarioFolder.empty() ? fs::current_path() : fs::absolute(scenarioFolder));
  // A file named by an absolute path (or relative to a machine file that is) would be read from
  // the importer's machine, whatever stands there. Parsed again from the same folder spelt
  // differently, a file named relative to the scenario gets another path; one named absolutely
  // does not.
  const Scenario respelt = scenario::parseScenario(text, s.name, folder / ".");
  if (respelt.inputFiles.size() != s.inputFiles.size())
    throw std::runtime_error("the scenario " + s.name + " reads other files when parsed again");
  for (std::size_t i = 0; i < s.inputFiles.size(); ++i) {
    if (respelt.inputFiles[i] == s.inputFiles[i]) {
      throw std::invalid_argument("cannot pack " + s.inputFiles[i].string() +
                                  " into the FMU: it is named by an absolute path, which the "
                                  "FMU's run would read on the importer's machine; name it "
                                  "relative to the scenario (or to its machine file)");
    }
  }
  // Every folder a file's path visits from the scenario's folder on, each ".." taken back
  // lexically: the root of the packed files is the folder that holds them all.
  std::vector<fs::path> visited{folder.lexically_normal()};
  std::vector<fs::path> places;
  for (const fs::path& file : s.inputFiles) {
    const fs::path path = fs::absolute(file);
    auto part = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++part) {
      if (part == path.end() || *part != *f)
        throw std::runtime_error(file.string() + " is not below the scenario's folder " + folder.string());
    }
    fs::path at = visited.front();
    for (auto last = std::prev(path.end()); part != last; ++part) {
      at = (at / *part).lexically_normal();
      visited.push_back(at);
    }
    places.push_back(path.lexically_normal());
  }
  fs::path root = visited.front();
  for (const fs::path& v : visited) root = commonFolder(root, v);
  for (const fs::path& place : places) root = commonFolder(root, place.parent_path());
  packed.folder = folder.lexically_normal().lexically_relative(root);
  for (const fs::path& v : visited) {
    const fs::path below = v.lexically_relative(root);
    if (!below.empty() && below != ".")
      packed.folders.insert((below / "").generic_string());
  }
  std::set<std::string> names;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string name = places[i].lexically_relative(root).generic_string();
    if (names.insert(name).second) packed.files.emplace_back(s.inputFiles[i], name);
  }
  return packed;
}

}  // namespace

std::string_view platformFolder(FmiVersion version) {
  return version == FmiVersion::Two ? "linux64" : "x86_64-linux";
}

std::string modelDescription(const Scenario& s, std::string_view guid, FmiVersion fmi, FmuKind kind) {
  const bool three = fmi == FmiVersion::Three;
  const bool exchange = kind != FmuKind::CoSimulation;
  const bool cosimulation = kind != FmuKind::ModelExchange;
  const std::string timeUnit = scenario::resultColumns(s.kind).front().unit;
  std::vector<Variable> vars = variables(s);
  const std::size_t columnVariables = vars.size();
  ExchangeVariables me;
  if (exchange) {
    me = exchangeVariables(s);
    const auto own = me.states.begin() + static_cast<std::ptrdiff_t>(catalogue::statesOf(s.kind).size());
    vars.insert(vars.end(), own, me.states.end());
    vars.insert(vars.end(), me.derivatives.begin(), me.derivatives.end());
    vars.insert(vars.end(), me.indicators.begin(), me.indicators.end());
  }
  for (const Variable& p : machineParameters(s)) vars.push_back(p);
  // A variable's position (FMI 2.0's index counts from 1) by its value reference.
  const auto indexOf = [&](unsigned vr) {
    for (std::size_t i = 0; i < vars.size(); ++i)
      if (vars[i].valueReference == vr) return i;
    return vars.size();
  };
  std::set<std::string> units;
  for (const Variable& v : vars)
    if (!v.unit.empty()) units.insert(v.unit);
  if (three) units.insert(timeUnit);

  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<fmiModelDescription fmiVersion=\"" + std::string(three ? "3.0" : "2.0") +
         "\" modelName=\"" + escaped(s.name) + "\" " + (three ? "instantiationToken" : "guid") +
         "=\"" + std::string(guid) + "\" description=\"" +
         escaped(catalogue::moduleFor(catalogue::Role::Transmission).description) +
         " (scenario " + escaped(s.name) + ")\" generationTool=\"Travon " + version +
         "\" variableNamingConvention=\"flat\"";
  if (exchange && !three) xml += " numberOfEventIndicators=\"" + std::to_string(me.indicators.size()) + "\"";
  xml += ">\n";
  const std::string common = "modelIdentifier=\"" + std::string(modelIdentifier) +
                             "\" needsExecutionTool=\"false\" canBeInstantiatedOnlyOncePerProcess=\"true\"";
  if (exchange && three) {
    xml += "  <ModelExchange " + common +
           " canGetAndSetFMUState=\"false\" canSerializeFMUState=\"false\""
           " needsCompletedIntegratorStep=\"false\"/>\n";
  } else if (exchange) {
    xml += "  <ModelExchange " + common +
           " completedIntegratorStepNotNeeded=\"true\" canNotUseMemoryManagementFunctions=\"true\""
           " canGetAndSetFMUstate=\"false\" canSerializeFMUstate=\"false\""
           " providesDirectionalDerivative=\"false\"/>\n";
  }
  if (cosimulation && three) {
    xml += "  <CoSimulation " + common +
           " canGetAndSetFMUState=\"true\" canSerializeFMUState=\"false\""
           " providesDirectionalDerivatives=\"false\" providesAdjointDerivatives=\"false\""
           " canHandleVariableCommunicationStepSize=\"true\" maxOutputDerivativeOrder=\"0\""
           " providesIntermediateUpdate=\"false\" mightReturnEarlyFromDoStep=\"false\""
           " hasEventMode=\"false\"/>\n";
  } else if (cosimulation) {
    xml += "  <CoSimulation modelIdentifier=\"" + std::string(modelIdentifier) +
           "\" needsExecutionTool=\"false\" canHandleVariableCommunicationStepSize=\"true\""
           " canInterpolateInputs=\"false\" maxOutputDerivativeOrder=\"0\""
           " canRunAsynchronuously=\"false\" canBeInstantiatedOnlyOncePerProcess=\"true\""
           " canNotUseMemoryManagementFunctions=\"true\" canGetAndSetFMUstate=\"true\""
           " canSerializeFMUstate=\"false\" providesDirectionalDerivative=\"false\"/>\n";
  }
  xml += "  <UnitDefinitions>\n";
  for (const std::string& unit : units) xml += unitDefinition(unit);
  xml += "  </UnitDefinitions>\n";
  xml += "  <LogCategories>\n"
         "    <Category name=\"logStatusWarning\" description=\"the modules' and the engine's warnings\"/>\n"
         "    <Category name=\"logStatusError\" description=\"errors of the calls and of the run\"/>\n"
         "  </LogCategories>\n";
  xml += "  <DefaultExperiment startTime=\"0\" stopTime=\"" + exactNumber(s.stopTime) +
         "\" tolerance=\"" + exactNumber(s.solver.relTol) + "\" stepSize=\"" +
         exactNumber(s.outputInterval) + "\"/>\n";
  xml += "  <ModelVariables>\n";
  if (three) {
    xml += "    <Float64 name=\"time\" valueReference=\"0\" description=\"" +
           escaped(report::signalDescription("time")) +
           "\" causality=\"independent\" variability=\"continuous\" unit=\"" + timeUnit + "\"/>\n";
  }
  // Outputs, and for model exchange the states and derivatives too, are the initial unknowns, in
  // the order of the variables.
  std::string outputs, derivatives, initialUnknowns, indicators;
  const auto listed = [&](std::string& list, const char* element, std::size_t i) {
    list += three ? "    <" + std::string(element) + " valueReference=\"" +
                        std::to_string(vars[i].valueReference) + "\"/>\n"
                  : "      <Unknown index=\"" + std::to_string(i + 1) + "\"/>\n";
  };
  const auto isState = [&](const Variable& v) {
    return std::any_of(me.states.begin(), me.states.end(),
                       [&](const Variable& x) { return x.valueReference == v.valueReference; });
  };
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const Variable& v = vars[i];
    const std::string description =
        escaped(v.description.empty() ? report::signalDescription(v.name) : v.description);
    const bool parameter = v.causality == Causality::Parameter;
    const std::string start = v.causality == Causality::Input
                                  ? " start=\"" + exactNumber(inputSignal(s, v)(0.0)) + "\""
                                  : parameter ? " start=\"" + exactNumber(v.start) + "\"" : "";
    const std::string initial = v.causality == Causality::Input ? ""
                                : parameter                     ? " initial=\"exact\""
                                                                : " initial=\"calculated\"";
    const std::string variability = parameter ? "fixed" : "continuous";
    const std::string unit = v.unit.empty() ? "" : " unit=\"" + escaped(v.unit) + "\"";
    // A derivative names its state: FMI 2.0 by the state's index, 3.0 by its value reference.
    std::string derivative;
    const std::size_t environmentStates =
        exchange ? me.states.size() - catalogue::statesOf(s.kind).size() : 0;
    const bool isDerivative = i >= columnVariables + environmentStates &&
                              i < columnVariables + environmentStates + me.derivatives.size();
    if (isDerivative) {
      const Variable& state = me.states[i - columnVariables - environmentStates];
      derivative = " derivative=\"" +
                   std::to_string(three ? state.valueReference : indexOf(state.valueReference) + 1) + "\"";
    }
    if (three) {
      xml += "    <Float64 name=\"" + escaped(v.name) + "\" valueReference=\"" +
             std::to_string(v.valueReference) + "\" description=\"" + description +
             "\" causality=\"" + causalityName(v.causality) + "\" variability=\"" + variability +
             "\"" + initial + unit + start + derivative + "/>\n";
    } else {
      xml += "    <ScalarVariable name=\"" + escaped(v.name) + "\" valueReference=\"" +
             std::to_string(v.valueReference) + "\" description=\"" + description +
             "\" causality=\"" + causalityName(v.causality) + "\" variability=\"" + variability +
             "\"" + initial + "><Real" + unit + start + derivative + "/></ScalarVariable>\n";
    }
    if (v.causality == Causality::Output) listed(outputs, "Output", i);
    if (isDerivative) listed(derivatives, "ContinuousStateDerivative", i);
    if (v.causality == Causality::Output || (exchange && (isDerivative || isState(v))))
      listed(initialUnknowns, "InitialUnknown", i);
    if (three && exchange && std::any_of(me.indicators.begin(), me.indicators.end(), [&](const Variable& x) {
          return x.valueReference == v.valueReference;
        }))
      listed(indicators, "EventIndicator", i);
  }
  xml += "  </ModelVariables>\n";
  if (three) {
    xml += "  <ModelStructure>\n" + outputs + derivatives + initialUnknowns + indicators +
           "  </ModelStructure>\n";
  } else {
    xml += "  <ModelStructure>\n    <Outputs>\n" + outputs + "    </Outputs>\n";
    if (exchange) xml += "    <Derivatives>\n" + derivatives + "    </Derivatives>\n";
    xml += "    <InitialUnknowns>\n" + initialUnknowns + "    </InitialUnknowns>\n  </ModelStructure>\n";
  }
  xml += "</fmiModelDescription>\n";
  return xml;
}

void writeFmu(const Scenario& s, std::string_view scenarioText,
              const std::filesystem::path& scenarioFolder, const std::filesystem::path& output,
              FmiVersion fmi, FmuKind kind) {
  checkExportable(s);
  const PackedFiles packed = packedFiles(s, scenarioText, scenarioFolder);
  std::vector<std::string> packedData;
  for (const auto& [file, name] : packed.files) packedData.push_back(readFile(file));
  const std::filesystem::path host = hostLibrary();
  const std::filesystem::path library =
      host.parent_path() / "fmu" / (std::string(modelIdentifier) + ".so");

  nlohmann::ordered_json facts;
  facts["interfaces"] = nlohmann::ordered_json::array();
  if (kind != FmuKind::ModelExchange) facts["interfaces"].push_back("co-simulation");
  if (kind != FmuKind::CoSimulation) facts["interfaces"].push_back("model exchange");
  facts["inputs"] = nlohmann::ordered_json::object();
  for (const Variable& v : variables(s))
    if (v.causality == Causality::Input) facts["inputs"][v.scenarioKey] = inputSignal(s, v)(0.0);
  facts["scenario_folder"] = packed.folder.generic_string();
  std::string identity = modelDescription(s, "", fmi, kind) + std::string(scenarioText) + facts.dump();
  for (std::size_t i = 0; i < packed.files.size(); ++i)
    identity += packed.files[i].second + '\0' + packedData[i];
  const std::string guid = guidOf(identity);
  facts["guid"] = guid;

  const std::filesystem::path temporary =
      output.string() + ".tmp-" + std::to_string(static_cast<long>(::getpid()));
  try {
    Archive zip(temporary);
    zip.add("modelDescription.xml", modelDescription(s, guid, fmi, kind));
    const std::string binaries = "binaries/" + std::string(platformFolder(fmi)) + "/";
    zip.add(binaries + library.filename().string(), readFile(library));
    zip.add(binaries + host.filename().string(), readFile(host));
    const std::string resources = "resources/";
    zip.add(resources + std::string(scenarioResource), scenarioText);
    zip.add(resources + std::string(factsResource), facts.dump(2) + "\n");
    const std::string files = resources + std::string(scenarioFilesResource) + "/";
    for (const std::string& folder : packed.folders) zip.add(files + folder, "");
    for (std::size_t i = 0; i < packed.files.size(); ++i)
      zip.add(files + packed.files[i].second, packedData[i]);
    for (const catalogue::Module& module : catalogue::modules()) {
      const LoadedModule& loaded = loadModule(std::string(module.name));
      zip.add(resources + std::string(modulesResource) + "/" +
                  std::filesystem::path(loaded.file).filename().string(),
              withFmuRunPath(readFile(loaded.file), loaded.file, platformFolder(fmi)));
    }
    zip.close();
    std::filesystem::rename(temporary, output);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

}  // namespace travon::fmu
