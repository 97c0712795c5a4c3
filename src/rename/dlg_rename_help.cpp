#include "rename/dlg_rename_help.h"

namespace brimsel {

namespace {

// The example rules must work as written: the sequence number is the placeholder numbered Q
// with "0" as its fill character ("<Q:0{3}>" gives 001, 002, ...).
const char* const kHelpLines[] = {
    "\t使用帮助",
    "字符匹配：",
    "  N\t表示数字。后面的限定符如果是定长，则表示长度不足前面补0。",
    "  ^N\t表示除了数字之外的字符。",
    "  C\t表示所有字母。",
    "  S\t表示除数字和字母外的字符。",
    "  X\t表示任意字符。",
    "  Q\t顺序号，指每行前面的序号。后面的限定符如果是定长，则表示长度不足前面补0。",
    "",
    "",
    "出现次数的限定符(使用{}包裹)：",
    "  {n}\t匹配n次。",
    "  {n,}\t至少n次。",
    "  {n,m}\t最少匹配n次且最多匹配m次。",
    "",
    "",
    "文件名匹配规则：（注意：文件名中不可能含有<>/\\|:\"*?这9个字符）",
    "  1.匹配规则使用<开头和>结尾。",
    "  2.在<后面紧跟着占位编号，用于在文件改名前后的位置对应，然后紧跟英文冒号，再跟着字符匹配符，"
    "然后是出现次数限定符，最后以>结束。",
    "  3.具体用法和格式参见以下例子。",
    "",
    "",
    "",
    "例如：有以下4个文件名：",
    "  7xy9.6数学.mp3",
    "  8xy9.15语文.mp3",
    "  12xy10.3物理.mp3",
    "  13xy10.12生物.mp3",
    "",
    "如果旧文件匹配规则为：",
    "<1:N{1,2}>xy<2:N{1,2}>.<3:N{1,2}><4:^N{0,1}><5:X{0,}>",
    "",
    "新文件名的生成规则为：",
    "<1:0{2}>_2022<2:0{2}><3:0{2}>_高级中学<Q:0{3}>_<4:><5:>",
    "     对于新文件名生成规则中，如果限定符为固定长度，则限定符{前面的",
    "   数字或字符表示长度不足时填充的值，数字为前补，其它字符为后补。",
    "",
    "则，改名后的新文件名结果为：",
    "  07_20220906_高级中学001_数学.mp3",
    "  08_20220915_高级中学002_语文.mp3",
    "  12_20221003_高级中学003_物理.mp3",
    "  13_20221012_高级中学004_生物.mp3",
};
static_assert(sizeof kHelpLines / sizeof kHelpLines[0] == 42);

}  // namespace

QString RenameHelpText() {
    QString text;
    for (const char* line : kHelpLines) {
        text += QString::fromUtf8(line);
        text += QLatin1Char('\n');
    }
    return text;
}

QString InitialOldRule() {
    return QStringLiteral(u"<1:N{1,2}>xy<2:N{1,2}>.<3:D><4:^N{0,1}><5:X{0,}>");
}

// The sequence number is written "<Q:0{3}>" so that it gives 001, 002, ... rather than
// looking up a piece with the empty number, which no old-name rule supplies.
QString InitialNewRule() {
    return QStringLiteral(u"<1:0{2}>_2022<2:M{2}><3:D{2}>_高级中学<Q:0{3}>_<4:><5:>");
}

}  // namespace brimsel
