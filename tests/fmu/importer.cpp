#include "importer.h"

#include <dlfcn.h>
#include <minizip/unzip.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace travon::fmu::test {
namespace {

void unpack(const std::filesystem::path& fmu, const std::filesystem::path& folder) {
  unzFile zip = unzOpen64(fmu.c_str());
  if (zip == nullptr) throw std::runtime_error("cannot open " + fmu.string());
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    char name[1024];
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    const std::filesystem::path target = folder / name;
    std::filesystem::create_directories(target.parent_path());
    std::string data(info.uncompressed_size, '\0');
    if (unzOpenCurrentFile(zip) != UNZ_OK ||
        unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size())) !=
            static_cast<int>(data.size()) ||
        unzCloseCurrentFile(zip) != UNZ_OK) {
      unzClose(zip);
      throw std::runtime_error(std::string("cannot unpack ") + name);
    }
    std::ofstream(target, std::ios::binary) << data;
    status = unzGoToNextFile(zip);
  }
  unzClose(zip);
}

void logger(fmi2ComponentEnvironment environment, fmi2String, fmi2Status status,
            fmi2String category, fmi2String format, ...) {
  va_list args;
  va_start(args, format);
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static_cast<Importer*>(environment)->log.push_back({status, category, text});
}

}  // namespace

Importer::Importer(const std::filesystem::path& fmu, const std::filesystem::path& folder,
                   const std::string& modelIdentifier)
    : folder_(folder) {
  unpack(fmu, folder);
  const auto library = folder / "binaries" / "linux64" / (modelIdentifier + ".so");
  library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
#define TRAVON_FMI2_LOOKUP(name, result, parameters)                                  \
  name = reinterpret_cast<name##TYPE>(dlsym(library_, #name));                        \
  if (name == nullptr) throw std::runtime_error("the FMU does not export " #name);
  TRAVON_FMI2_FUNCTIONS(TRAVON_FMI2_LOOKUP)
#undef TRAVON_FMI2_LOOKUP
}

// The library stays loaded: the host services it links keep process-wide state.
Importer::~Importer() = default;

std::string Importer::resourceUri() const {
  return "file://" + std::filesystem::absolute(folder_ / "resources").string();
}

std::string Importer::file(const std::string& name) const {
  std::ifstream in(folder_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// The value of the attribute `name` of the first element at or after `from` that has it.
std::string attribute(const std::string& xml, const std::string& name, std::size_t from = 0) {
  const std::string key = " " + name + "=\"";
  const std::size_t start = xml.find(key, from);
  if (start == std::string::npos) return "";
  const std::size_t value = start + key.size();
  return xml.substr(value, xml.find('"', value) - value);
}

}  // namespace

std::string Importer::guid() const { return attribute(file("modelDescription.xml"), "guid"); }

std::map<std::string, fmi2ValueReference> Importer::valueReferences() const {
  std::map<std::string, fmi2ValueReference> result;
  const std::string xml = file("modelDescription.xml");
  for (std::size_t at = xml.find("<ScalarVariable "); at != std::string::npos;
       at = xml.find("<ScalarVariable ", at + 1)) {
    result[attribute(xml, "name", at)] =
        static_cast<fmi2ValueReference>(std::stoul(attribute(xml, "valueReference", at)));
  }
  return result;
}

fmi2CallbackFunctions Importer::callbacks() {
  return {logger, nullptr, nullptr, nullptr, this};
}

}  // namespace travon::fmu::test
