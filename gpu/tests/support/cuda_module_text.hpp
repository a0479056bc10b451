#pragma once
// The CUDA kernel module as text, read without a device: the entries of its PTX with their
// parameter sizes, and the entry declarations as nvcc saw them after the platform macros.

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lumivane::test {

/// The file named by the environment variable, or an empty text when it is unset or unreadable.
inline std::string read_file_named_by(const char* variable) {
  const char* path = std::getenv(variable);
  if (!path) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct PtxEntry {
  /// Bytes of each parameter, in order.
  std::vector<std::size_t> params;
  bool built_for_1024_threads = false;
};

// ".visible .entry NAME(\n .param .u8 NAME_param_0,\n .param .align 8 .b8 NAME_param_1[96]\n)\n.maxntid 1024, 1, 1"
inline std::map<std::string, PtxEntry> ptx_entries(const std::string& ptx) {
  static const std::map<std::string, std::size_t> scalar_bytes = {
      {"u8", 1},  {"s8", 1},  {"b8", 1},  {"u16", 2}, {"s16", 2}, {"b16", 2}, {"f16", 2}, {"u32", 4},
      {"s32", 4}, {"b32", 4}, {"f32", 4}, {"u64", 8}, {"s64", 8}, {"b64", 8}, {"f64", 8}};
  std::map<std::string, PtxEntry> entries;
  const std::regex entry_re(R"(\.entry\s+(\w+)\s*\(([^)]*)\)\s*(\.maxntid\s+1024,\s*1,\s*1)?)");
  const std::regex array_re(R"(\.param\s+(?:\.align\s+\d+\s+)?\.b8\s+\w+\[(\d+)\])");
  const std::regex scalar_re(R"(\.param\s+\.(\w+)\s+\w+\s*$)");
  for (std::sregex_iterator it(ptx.begin(), ptx.end(), entry_re), end; it != end; ++it) {
    PtxEntry entry;
    entry.built_for_1024_threads = (*it)[3].matched;
    std::stringstream params((*it)[2].str());
    for (std::string param; std::getline(params, param, ',');) {
      std::smatch m;
      if (std::regex_search(param, m, array_re)) {
        entry.params.push_back(std::stoul(m[1].str()));
      } else if (std::regex_search(param, m, scalar_re)) {
        const auto found = scalar_bytes.find(m[1].str());
        entry.params.push_back(found == scalar_bytes.end() ? 0 : found->second);
      }
    }
    entries[(*it)[1].str()] = entry;
  }
  return entries;
}

inline std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct CudaParameter {
  /// The type without qualifiers; every pointer is "pointer".
  std::string type;
  std::string name;
};

/// The declared parameters of every entry, as nvcc sees them after the platform macros.
inline std::map<std::string, std::vector<CudaParameter>> cuda_declarations(const std::string& preprocessed) {
  std::string text;
  std::stringstream lines(preprocessed);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '#') continue;
    text += line + '\n';
  }
  std::map<std::string, std::vector<CudaParameter>> declarations;
  const std::regex entry_re(R"(extern\s+"C"\s+__attribute__\(\(global\)\)[^;{]*?void\s+(\w+)\s*\(([^)]*)\))");
  for (std::sregex_iterator it(text.begin(), text.end(), entry_re), end; it != end; ++it) {
    std::vector<CudaParameter> parameters;
    std::stringstream params((*it)[2].str());
    for (std::string param; std::getline(params, param, ',');) {
      param = trim(param);
      if (param.empty() || param == "void") continue;
      const bool pointer = param.find('*') != std::string::npos;
      const auto name_start = param.find_last_of(" *");
      std::string type = trim(param.substr(0, name_start == std::string::npos ? 0 : name_start + 1));
      type = std::regex_replace(type, std::regex(R"(\bconst\b|\bvolatile\b|\*)"), "");
      type = std::regex_replace(trim(type), std::regex(R"(\s+)"), " ");
      const std::string name = name_start == std::string::npos ? param : param.substr(name_start + 1);
      parameters.push_back({pointer ? "pointer" : type, name});
    }
    declarations[(*it)[1].str()] = parameters;
  }
  return declarations;
}

/// What the CUDA build's host encoder passes for each kernel parameter type: textures by their
/// wrapper record, buffers by device address, bools as one byte, 3-component vectors unpadded.
inline const std::map<std::string, std::size_t>& host_encoded_bytes() {
  static const std::map<std::string, std::size_t> table = {
      {"image1d_t", 80},
      {"image2d_t", 96},
      {"image3d_t", 104},
      {"pointer", 8},
      {"bool", 1},
      {"char", 1},
      {"uchar", 1},
      {"short", 2},
      {"ushort", 2},
      {"int", 4},
      {"uint", 4},
      {"unsigned int", 4},
      {"float", 4},
      {"float2", 8},
      {"float3", 12},
      {"float4", 16},
      {"int2", 8},
      {"int3", 12},
      {"int4", 16},
      {"uint2", 8},
      {"uint3", 12},
      {"uint4", 16},
      {"float3x3", 36},
      {"film_matrix4", 64},
      {"LMVN_GammaParameters", 28},
      {"LMVN_LogParameters", 44},
      {"LMVN_LutParameters", 12},
      {"LMVN_EdgeMode", 4},
      {"LMVN_BlendingMode", 4},
      {"LMVN_InterpolationMode", 4},
      {"LMVN_TransformDirection", 4},
      {"LMVN_TransformType", 4},
      {"LMVN_StreamSpace_Type", 4},
      {"LMVN_StreamSpaceArgument", 236},
  };
  return table;
}

}  // namespace lumivane::test
