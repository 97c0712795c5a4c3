#pragma once
// The 22 conversion targets, the three default templates, and template expansion.
#include <string>
#include <vector>

namespace brimsel {

constexpr int kTargetCount = 22;
constexpr int kCustomCommandTarget = 21;

// The encoder's program name as templates write it ("ffmpeg").
extern const wchar_t* const kEncoderProgramName;

// Labels in list order, e.g. L"转为音频*.mp3" … L"输入定制命令".
const std::vector<std::wstring>& TargetLabels();

// The three built-in templates by their string-table id (124, 125, 126).
std::wstring TemplateString(int id);

// Default template of a target; empty for a negative or unknown index.
std::wstring DefaultTemplateForTarget(int index);

// Text after the last "*." of label, or empty.
std::wstring OutputExtensionOfTarget(const std::wstring& label);

// Index of a target given as "0".."21" or as an output extension ("mp3"); -1 if none.
int FindTarget(const std::wstring& indexOrExtension);

// A template is valid when, trimmed of " \r\n\t", it begins with "ffmpeg " (ASCII case folded).
bool IsValidTemplate(const std::wstring& commandTemplate);

// String form for display and logs; empty when the template is not valid.
std::wstring ExpandCommandTemplate(const std::wstring& commandTemplate, const std::wstring& inputPath,
                                   const std::wstring& outputDir, const std::wstring& outputExt);

// Execution form: the trimmed template is cut into words (blanks and tabs separate words
// outside double quotes; quotes group and are removed; an unterminated quote runs to the
// end), then the macros are replaced inside each word. argv[0] becomes encoderPath.
// Returns false (argv empty) when the template is not valid.
bool BuildCommandArgv(const std::wstring& commandTemplate, const std::wstring& inputPath,
                      const std::wstring& outputDir, const std::wstring& outputExt,
                      const std::string& encoderPath, std::vector<std::string>& argv);

}  // namespace brimsel
