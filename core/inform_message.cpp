#include "core/inform_message.h"

#include "core/main_info.h"
#include "platform/prefix/prefix.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

TInformMessage* InformMessage = nullptr;

namespace vistrel::appcore {

TCatalogueChoice CatalogueForCountry(int32_t countryCode) {
    switch (countryCode) {
    case 886:
        return {"Info/CInfo.txt", 136};
    case 2:
        return {"Info/SCInfo.txt", 134};
    case 3:
        return {"Info/GInfo.txt", 1};
    case 81:
        return {"Info/JInfo.txt", 128};
    default:
        return {"Info/EInfo.txt", 1};
    }
}

} // namespace vistrel::appcore

void TInformMessage::Load(int32_t countryCode) {
    const auto choice = vistrel::appcore::CatalogueForCountry(countryCode);
    const std::string dir = MainInfo ? MainInfo->AppDir : vistrel::appcore::ApplicationDirectory();
    LoadFile(dir + choice.file, choice.charset);
}

void TInformMessage::LoadFile(const std::string& fileName, uint8_t charset) {
    CaptionTexts.clear();
    ButtonTexts.clear();
    LabelTexts.clear();
    HintTexts.clear();
    ErrorTexts.clear();
    FileName = fileName;
    Charset = charset;
    FontName = QStringLiteral("MS Sans Serif");
    std::string content;
    if (!vistrel::prefix::ReadWholeFile(vistrel::prefix::MapPath(fileName), content)) {
        FileMissing = true;
        return;
    }
    FileMissing = false;
    Parse(QByteArray(content.data(), qsizetype(content.size())));
}

void TInformMessage::Parse(const QByteArray& content) {
    CaptionTexts.clear();
    ButtonTexts.clear();
    LabelTexts.clear();
    HintTexts.clear();
    ErrorTexts.clear();
    // Our files are UTF-8. A file in an 8-bit code page (as older information files were) is read
    // byte for byte instead of being dropped.
    QByteArray bytes = content;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);

    // Lines end with CR LF, LF or a lone CR.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineEnd);
    for (QString line : lines) {
        qsizetype start = 0;
        while (start < line.size() && (line[start] == QLatin1Char(' ') || line[start] == QLatin1Char('\t')))
            ++start;
        line = line.mid(start);
        if (line.isEmpty() || line.startsWith(QLatin1String("//"))) continue;
        if (line.size() < 6) continue;
        int number = 0;
        bool digits = true;
        for (int i = 0; i < 6; ++i) {
            const QChar c = line[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digits = false;
                break;
            }
            number = number * 10 + (c.unicode() - '0');
        }
        if (!digits) continue; // not a numbered line: nothing to file it under
        const QString entry = line.size() > 7 ? line.mid(7) : QString();
        if (number < 200000)
            CaptionTexts.append(entry);
        else if (number < 300000)
            continue;
        else if (number < 400000)
            ButtonTexts.append(entry);
        else if (number < 500000)
            HintTexts.append(entry);
        else if (number < 600000)
            LabelTexts.append(entry);
        else if (number < 700000)
            ErrorTexts.append(entry);
    }
}

QString TInformMessage::Pick(const QStringList& list, int i) {
    LastText = (i >= 0 && i < list.size()) ? list[i] : QString();
    return LastText;
}

QString TInformMessage::CaptionText(int i) {
    return Pick(CaptionTexts, i);
}
QString TInformMessage::ButtonText(int i) {
    return Pick(ButtonTexts, i);
}
QString TInformMessage::LabelText(int i) {
    return Pick(LabelTexts, i);
}
QString TInformMessage::HintText(int i) {
    return Pick(HintTexts, i);
}
QString TInformMessage::ErrorText(int i) {
    return Pick(ErrorTexts, i);
}
