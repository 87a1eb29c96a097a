// The message catalogue: every user-visible text that depends on the user's language.
//
// An information file is a text file of lines "NNNNNN text": a six-digit number, one separator
// character, the text. The number chooses the list (0..199999 captions, 300000.. buttons, 400000..
// hints, 500000.. labels, 600000..699999 errors); within a list a text's index is its position among
// that list's lines, not its number, so a file keeps its lines in ascending order. Lines starting with
// "//", empty lines and lines that do not start with six digits are skipped.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

class TInformMessage {
public:
    // Loads the file for a country code: 886 CInfo, 2 SCInfo, 3 GInfo, 81 JInfo, else EInfo, from
    // the Info folder of the application directory.
    void Load(int32_t countryCode);
    // Loads a given file with a given character set (Load's work, usable by tests and the setup
    // dialog's language choice).
    void LoadFile(const std::string& fileName, uint8_t charset);

    // The i-th text of a list; empty when i is outside it. The result is kept in LastText.
    QString CaptionText(int i);
    QString ButtonText(int i);
    QString LabelText(int i);
    QString HintText(int i);
    QString ErrorText(int i);

    std::string FileName;
    uint8_t Charset = 1;
    QString LastText;
    QString FontName = QStringLiteral("MS Sans Serif");
    bool FileMissing = true;
    QStringList CaptionTexts;
    QStringList ButtonTexts;
    QStringList LabelTexts;
    QStringList HintTexts;
    QStringList ErrorTexts;

    // Parses file content, in the code page of the character set, into the lists (after clearing
    // them). Never fails: what cannot be read is skipped, a damaged character becomes U+FFFD.
    void Parse(const QByteArray& content, uint8_t charset = 1);

private:
    QString Pick(const QStringList& list, int i);
};

// The one catalogue of the application (created at start-up, deleted at shutdown). Forms and error
// reports treat a null pointer like a missing file.
extern TInformMessage* InformMessage;

namespace vistrel::appcore {

// Catalogue file and character set for a country code.
struct TCatalogueChoice {
    const char* file; // below the application directory
    uint8_t charset;
};
TCatalogueChoice CatalogueForCountry(int32_t countryCode);

// The code page of a character set's files (iconv's name), nullptr for UTF-8 (character set 1).
const char* EncodingOfCharset(uint8_t charset);
// The font family the forms take for a character set.
QString FontForCharset(uint8_t charset);
// Decodes text in a multi-byte code page through iconv.
QString DecodeMultiByte(const QByteArray& bytes, const char* encoding);

} // namespace vistrel::appcore
