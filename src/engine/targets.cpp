#include "engine/targets.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace brimsel {

const wchar_t* const kEncoderProgramName = L"ffmpeg";

namespace {

constexpr std::wstring_view kTemplateBlanks = L" \r\n\t";

// The templates carry their own quotes around both paths, so that the string form
// shown to the user reads like a command line a shell would accept.
constexpr std::wstring_view kTemplate124 =
    L"ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -acodec mp3 -y "
    L"\"<OutDir>/<InFilePre>.mp3\"";
constexpr std::wstring_view kTemplate125 =
    L"ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -vn -acodec mp3 -y "
    L"\"<OutDir>/<InFilePre>.mp3\"";
constexpr std::wstring_view kTemplate126 =
    L"ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y "
    L"\"<OutDir>/<InFilePre>.<OutFileExt>\"";

constexpr std::wstring_view kMacroInFileDir = L"<InFileDir>";
constexpr std::wstring_view kMacroInFilePre = L"<InFilePre>";
constexpr std::wstring_view kMacroInFileExt = L"<InFileExt>";
constexpr std::wstring_view kMacroOutDir = L"<OutDir>";
constexpr std::wstring_view kMacroOutFileExt = L"<OutFileExt>";

std::wstring TrimTemplate(const std::wstring& text) {
    const auto first = text.find_first_not_of(kTemplateBlanks);
    if (first == std::wstring::npos) return {};
    const auto last = text.find_last_not_of(kTemplateBlanks);
    return text.substr(first, last - first + 1);
}

wchar_t FoldAsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool StartsWithFolded(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (FoldAsciiUpper(text[i]) != FoldAsciiUpper(prefix[i])) return false;
    }
    return true;
}

std::wstring EncoderPrefix() { return std::wstring(kEncoderProgramName) + L' '; }

// Replaces every occurrence left to right; the inserted text is never scanned again by
// this call, so a value that itself contains the macro is inserted once and stays.
void ReplaceAll(std::wstring& text, std::wstring_view macro, const std::wstring& value) {
    size_t pos = 0;
    while ((pos = text.find(macro, pos)) != std::wstring::npos) {
        text.replace(pos, macro.size(), value);
        pos += value.size();
    }
}

// The parts of the input path that the five macros stand for.
struct MacroValues {
    std::wstring inDir;
    std::wstring inStem;
    std::wstring inExt;
    std::wstring outDir;
    std::wstring outExt;
};

// Stem and extension of a file name: a '.' counts only when it comes after any separator.
void SplitNameAtLastDot(const std::wstring& name, std::wstring& stem, std::wstring& ext) {
    const auto pos = name.find_last_of(std::wstring(L".") + nek_cppbase::kWidePathSeparators);
    if (pos == std::wstring::npos || name[pos] != L'.') {
        stem = name;
        ext.clear();
        return;
    }
    stem = name.substr(0, pos);
    ext = name.substr(pos + 1);
}

MacroValues ComputeMacroValues(const std::wstring& inputPath, const std::wstring& outputDir,
                               const std::wstring& outputExt) {
    MacroValues v;
    std::wstring name;
    nek_cppbase::SplitDirAndName(inputPath, v.inDir, name);
    // A bare file name lives in the current directory. Without this its directory would be
    // empty and "<InFileDir>/name" would point at the root of the file system instead.
    if (v.inDir.empty() && inputPath.find_first_of(nek_cppbase::kWidePathSeparators) == std::wstring::npos) v.inDir = L".";
    SplitNameAtLastDot(name, v.inStem, v.inExt);
    v.outDir = outputDir.empty() ? v.inDir : outputDir;
    v.outExt = outputExt;
    return v;
}

// Every macro is replaced in one pass over the template's own text: a value is never
// scanned again, so a file named "<OutFileExt>.wav" stays that name.
void ReplaceMacros(std::wstring& text, const MacroValues& v) {
    const std::pair<std::wstring_view, const std::wstring*> macros[] = {
        {kMacroInFileDir, &v.inDir}, {kMacroInFilePre, &v.inStem}, {kMacroInFileExt, &v.inExt},
        {kMacroOutDir, &v.outDir},   {kMacroOutFileExt, &v.outExt},
    };
    std::wstring out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find(L'<', pos);
        if (open == std::wstring::npos) break;
        out.append(text, pos, open - pos);
        pos = open;
        const std::wstring_view rest = std::wstring_view(text).substr(open);
        bool replaced = false;
        for (const auto& [macro, value] : macros) {
            if (rest.starts_with(macro)) {
                out += *value;
                pos += macro.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(text[pos++]);
    }
    out.append(text, pos, std::wstring::npos);
    text = std::move(out);
}

bool IsWordSeparator(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Words of a command line: white space separates words outside double quotes; quotes group
// and are dropped; "" is an empty word; a quote left open runs to the end of the text.
std::vector<std::wstring> SplitCommandWords(const std::wstring& text) {
    std::vector<std::wstring> words;
    std::wstring word;
    bool inWord = false;
    bool quoted = false;
    for (wchar_t c : text) {
        if (c == L'"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && IsWordSeparator(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

}  // namespace

const std::vector<std::wstring>& TargetLabels() {
    static const std::vector<std::wstring> labels = {
        L"转为音频*.mp3",  L"转为音频*.wma", L"转为音频*.m4a", L"转为音频*.wav", L"转为音频*.rm",
        L"转为音频*.mid",  L"转为音频*.ape", L"转为音频*.flac", L"转为视频*.mp4", L"转为视频*.avi",
        L"转为视频*.rm",   L"转为视频*.rmvb", L"转为视频*.flv", L"转为视频*.mpg", L"转为视频*.mpeg",
        L"转为视频*.mov",  L"转为视频*.mkv", L"转为视频*.wmv", L"转为视频*.asf", L"转为视频*.dat",
        L"转为动图*.gif",  L"输入定制命令",
    };
    return labels;
}

std::wstring TemplateString(int id) {
    switch (id) {
        case 124: return std::wstring(kTemplate124);
        case 125: return std::wstring(kTemplate125);
        case 126: return std::wstring(kTemplate126);
        default: return {};
    }
}

std::wstring DefaultTemplateForTarget(int index) {
    if (index < 0 || index >= kTargetCount) return {};
    if (index == 0) return TemplateString(124);
    const std::wstring& label = TargetLabels()[static_cast<size_t>(index)];
    if (label.find(L"*.") == std::wstring::npos) return TemplateString(125);
    std::wstring text = TemplateString(126);
    ReplaceAll(text, kMacroOutFileExt, OutputExtensionOfTarget(label));
    return text;
}

std::wstring OutputExtensionOfTarget(const std::wstring& label) {
    const auto pos = label.rfind(L"*.");
    if (pos == std::wstring::npos) return {};
    return label.substr(pos + 2);
}

int FindTarget(const std::wstring& indexOrExtension) {
    const std::wstring& key = indexOrExtension;
    if (key.empty()) return -1;
    if (key.size() <= 2 && key.find_first_not_of(L"0123456789") == std::wstring::npos) {
        const int index = std::stoi(key);
        return index < kTargetCount ? index : -1;
    }
    // "mp3", ".mp3" and "*.mp3" all name the first target that writes mp3.
    std::wstring_view ext = key;
    if (ext.starts_with(L"*.")) {
        ext.remove_prefix(2);
    } else if (ext.starts_with(L".")) {
        ext.remove_prefix(1);
    }
    if (ext.empty()) return -1;
    const auto& labels = TargetLabels();
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::wstring own = OutputExtensionOfTarget(labels[i]);
        if (own.size() == ext.size() && StartsWithFolded(own, ext)) return static_cast<int>(i);
    }
    return -1;
}

bool IsValidTemplate(const std::wstring& commandTemplate) {
    return StartsWithFolded(TrimTemplate(commandTemplate), EncoderPrefix());
}

std::wstring ExpandCommandTemplate(const std::wstring& commandTemplate, const std::wstring& inputPath,
                                   const std::wstring& outputDir, const std::wstring& outputExt) {
    std::wstring text = TrimTemplate(commandTemplate);
    if (!StartsWithFolded(text, EncoderPrefix())) return {};
    ReplaceMacros(text, ComputeMacroValues(inputPath, outputDir, outputExt));
    return text;
}

bool BuildCommandArgv(const std::wstring& commandTemplate, const std::wstring& inputPath,
                      const std::wstring& outputDir, const std::wstring& outputExt,
                      const std::string& encoderPath, std::vector<std::string>& argv) {
    argv.clear();
    const std::wstring text = TrimTemplate(commandTemplate);
    if (!StartsWithFolded(text, EncoderPrefix())) return false;
    // Cutting the template before the macros are filled in means nothing inside a file name
    // (quotes, blanks, a leading '-') can ever split an argument or become an option.
    const MacroValues values = ComputeMacroValues(inputPath, outputDir, outputExt);
    std::vector<std::wstring> words = SplitCommandWords(text);
    argv.reserve(words.size());
    argv.push_back(encoderPath);
    for (size_t i = 1; i < words.size(); ++i) {
        ReplaceMacros(words[i], values);
        argv.push_back(nek_cppbase::WideToAnsi(words[i]));
    }
    return true;
}

}  // namespace brimsel
