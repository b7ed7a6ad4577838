#pragma once
// Small mzML files written by the tests themselves: spectra with their m/z,
// intensity and optional further arrays, base64 with or without zlib, 32- or
// 64-bit values, with or without the index at the end, and in the other
// forms writers use: a namespace prefix on every element name, base64 text
// broken into lines or holding comments, CDATA sections or character
// references, array types given through parameter groups, a long comment in
// the header, a declared encoding other than UTF-8. Damaged forms: stated
// lengths that differ from the data, bytes after the zlib data, an index
// with entries changed.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <zlib.h>

#include <cctype>
#include <cstdio>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TFixtureArray {
    // cvParam of the array's kind ("MS:1000514" m/z, "MS:1000515" intensity,
    // "MS:1000517" S/N, "MS:1000786" a non-standard array named by Value).
    std::string Accession;
    std::string Value;
    std::vector<double> Values;
    int Bits = 64;
    bool Integer = false;
    bool Zlib = true;
    // A compression cvParam written in place of zlib / none.
    std::string OtherCompression;
    // Replaces the encoded text (damaged files).
    std::string Base64Override;
    // Written as the array's own arrayLength.
    std::optional<long long> ArrayLength;
    // Bytes after the end of the zlib data (damaged files).
    std::string ZlibTrailer;
};

struct TFixtureSpectrum {
    std::string Id; // written as it is: entity references stay references
    std::vector<TFixtureArray> Arrays;
    bool Profile = false;
    // Neither the centroid nor the profile term, only their parent
    // "spectrum representation", as some converters write.
    bool Unmarked = false;
    // No id attribute at all (the index then names it "").
    bool NoId = false;
    // Written as defaultArrayLength in place of the first array's size.
    std::optional<long long> DefaultArrayLength;
};

struct TFixtureForm {
    bool Indexed = true;
    // Written before every element name ("mzml:"), with the namespace
    // declared for it instead of as the default.
    std::string Prefix;
    // Base64 text broken after this many characters (0: one line) with
    // LineEnd.
    int Base64LineLength = 0;
    std::string LineEnd = "\n";
    std::string Encoding = "utf-8";
    // What else the base64 text of every array holds, in its middle.
    enum TBinaryForm { PlainText, Comment, CData, CharacterReferences, ProcessingInstruction } Binary = PlainText;
    // The type, compression and kind of every array, and the spectrum's
    // centroid or profile term, given through referenceable parameter groups
    // of the header.
    bool ParamGroups = false;
    // A comment of about this many bytes in the header, holding spectrum
    // tags of its own.
    std::size_t HeaderComment = 0;
};

inline TFixtureArray FixtureArray(const char* accession, std::vector<double> values, int bits = 64, bool zlib = true,
                                  const char* value = "")
{
    TFixtureArray a;
    a.Accession = accession;
    a.Values = std::move(values);
    a.Bits = bits;
    a.Zlib = zlib;
    a.Value = value;
    return a;
}

// A centroided spectrum of m/z and intensity (64-bit m/z, 32-bit intensity,
// both zlib-packed, as most converters write them).
inline TFixtureSpectrum FixtureSpectrum(std::string id, std::vector<double> mz, std::vector<double> intensity)
{
    TFixtureSpectrum s;
    s.Id = std::move(id);
    s.Arrays.push_back(FixtureArray("MS:1000514", std::move(mz), 64));
    s.Arrays.push_back(FixtureArray("MS:1000515", std::move(intensity), 32));
    return s;
}

inline std::string EncodeFixtureArray(const TFixtureArray& a)
{
    if (!a.Base64Override.empty())
        return a.Base64Override;
    QByteArray raw;
    for (double v : a.Values) {
        char b[8];
        if (a.Bits == 64 && !a.Integer)
            qToLittleEndian<double>(v, b);
        else if (a.Bits == 32 && !a.Integer)
            qToLittleEndian<float>(static_cast<float>(v), b);
        else if (a.Bits == 64)
            qToLittleEndian<qint64>(static_cast<qint64>(v), b);
        else
            qToLittleEndian<qint32>(static_cast<qint32>(v), b);
        raw.append(b, a.Bits / 8);
    }
    if (a.Zlib) {
        uLongf length = compressBound(static_cast<uLong>(raw.size()));
        QByteArray packed(static_cast<qsizetype>(length), '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(raw.constData()),
                  static_cast<uLong>(raw.size()), 6);
        packed.resize(static_cast<qsizetype>(length));
        raw = packed + QByteArray::fromStdString(a.ZlibTrailer);
    }
    return raw.toBase64().toStdString();
}

// The base64 text with what the form puts into it.
inline std::string FormFixtureText(const std::string& text, const TFixtureForm& form)
{
    const std::size_t half = text.size() / 2;
    switch (form.Binary) {
    case TFixtureForm::PlainText:
        break;
    case TFixtureForm::Comment:
        return text.substr(0, half) + "<!-- <binary>AAAA</binary> <spectrum id=\"x\"> -->" + text.substr(half);
    case TFixtureForm::CData:
        return text.substr(0, half) + "<![CDATA[" + text.substr(half) + "]]>";
    case TFixtureForm::ProcessingInstruction:
        return text.substr(0, half) + "<?note AAAA?>" + text.substr(half);
    case TFixtureForm::CharacterReferences: {
        // Every third character as a reference, decimal and hexadecimal in
        // turn; line breaks too.
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int c = static_cast<unsigned char>(text[i]);
            char ref[16];
            if (i % 6 == 0)
                std::snprintf(ref, sizeof ref, "&#%d;", c);
            else if (i % 6 == 3)
                std::snprintf(ref, sizeof ref, "&#x%X;", c);
            else
                ref[0] = text[i], ref[1] = 0;
            out += ref;
        }
        return out;
    }
    }
    return text;
}

inline std::string BreakFixtureLines(const std::string& text, const TFixtureForm& form)
{
    if (form.Base64LineLength <= 0)
        return text;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(form.Base64LineLength)) {
        if (at > 0)
            out += form.LineEnd;
        out += text.substr(at, static_cast<std::size_t>(form.Base64LineLength));
    }
    return out;
}

// Puts `prefix` before the name of every start and end tag of `xml` (the
// fixture writes no "<" in its attribute values or texts).
inline std::string PrefixFixtureNames(const std::string& xml, const std::string& prefix)
{
    if (prefix.empty())
        return xml;
    std::string out;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        out += xml[i];
        if (xml[i] != '<')
            continue;
        if (i + 1 < xml.size() && xml[i + 1] == '/') {
            out += '/';
            ++i;
        }
        if (i + 1 < xml.size() && std::isalpha(static_cast<unsigned char>(xml[i + 1])))
            out += prefix;
    }
    return out;
}

// The cvParams of an array's type, compression and kind.
inline std::string FixtureArrayParams(const TFixtureArray& a)
{
    std::string out;
    const char* type = a.Integer ? (a.Bits == 64 ? "MS:1000522" : "MS:1000519") : (a.Bits == 64 ? "MS:1000523" : "MS:1000521");
    out += std::string("<cvParam cvRef=\"MS\" accession=\"") + type + "\" name=\"type\" value=\"\"/>\n";
    if (!a.OtherCompression.empty())
        out += "<cvParam cvRef=\"MS\" accession=\"MS:1002312\" name=\"" + a.OtherCompression + "\" value=\"\"/>\n";
    else
        out += std::string("<cvParam cvRef=\"MS\" accession=\"") + (a.Zlib ? "MS:1000574" : "MS:1000576") + "\" name=\"" +
               (a.Zlib ? "zlib compression" : "no compression") + "\" value=\"\"/>\n";
    const char* arrayName = a.Accession == "MS:1000514"   ? "m/z array"
                            : a.Accession == "MS:1000515" ? "intensity array"
                            : a.Accession == "MS:1000517" ? "signal to noise array"
                                                          : "non-standard data array";
    out += "<cvParam cvRef=\"MS\" accession=\"" + a.Accession + "\" name=\"" + arrayName + "\" value=\"" + a.Value +
           "\"/>\n";
    return out;
}

inline std::string FixtureSpectrumTerm(const TFixtureSpectrum& s)
{
    return s.Unmarked  ? "<cvParam cvRef=\"MS\" accession=\"MS:1000525\" name=\"spectrum representation\"/>\n"
           : s.Profile ? "<cvParam cvRef=\"MS\" accession=\"MS:1000128\" name=\"profile spectrum\" value=\"\"/>\n"
                       : "<cvParam cvRef=\"MS\" accession=\"MS:1000127\" name=\"centroid spectrum\" value=\"\"/>\n";
}

inline QByteArray MakeMzML(const std::vector<TFixtureSpectrum>& spectra, const TFixtureForm& form)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"" + form.Encoding + "\"?>\n";
    const std::string prefix = form.Prefix;
    const std::string ns = prefix.empty() ? std::string("xmlns")
                                          : "xmlns:" + prefix.substr(0, prefix.size() - 1);
    const auto add = [&](const std::string& piece) { out += PrefixFixtureNames(piece, prefix); };
    // One group for each set of parameters written, numbered as met.
    std::map<std::string, std::string> groups;
    std::vector<std::string> groupOrder;
    const auto params = [&](const std::string& text) {
        if (!form.ParamGroups)
            return text;
        auto [at, added] = groups.emplace(text, "params" + std::to_string(groups.size() + 1));
        if (added)
            groupOrder.push_back(text);
        return "<referenceableParamGroupRef ref=\"" + at->second + "\"/>\n";
    };
    // Made first, so that the header can list the groups.
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        const TFixtureSpectrum& s = spectra[i];
        const long long length = s.DefaultArrayLength
                                     ? *s.DefaultArrayLength
                                     : static_cast<long long>(s.Arrays.empty() ? 0 : s.Arrays.front().Values.size());
        std::string body = "<spectrum index=\"" + std::to_string(i) + "\"" + (s.NoId ? "" : " id=\"" + s.Id + "\"") +
                           " defaultArrayLength=\"" + std::to_string(length) + "\">\n";
        body += "<cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" value=\"1\"/>\n" +
                params(FixtureSpectrumTerm(s));
        // Parameters of a scan must not be taken for those of the spectrum.
        body += "<scanList count=\"1\"><scan><cvParam cvRef=\"MS\" accession=\"MS:1000016\" name=\"scan start time\" "
                "value=\"1.5\"/></scan></scanList>\n";
        body += "<binaryDataArrayList count=\"" + std::to_string(s.Arrays.size()) + "\">\n";
        for (const TFixtureArray& a : s.Arrays) {
            const std::string text = FormFixtureText(BreakFixtureLines(EncodeFixtureArray(a), form), form);
            body += "<binaryDataArray encodedLength=\"" + std::to_string(text.size()) + "\"" +
                    (a.ArrayLength ? " arrayLength=\"" + std::to_string(*a.ArrayLength) + "\"" : "") + ">\n";
            body += params(FixtureArrayParams(a));
            body += "<binary>" + text + "</binary>\n</binaryDataArray>\n";
        }
        body += "</binaryDataArrayList>\n</spectrum>\n";
        bodies.push_back(body);
    }

    if (form.Indexed)
        add("<indexedmzML " + ns + "=\"http://psi.hupo.org/ms/mzml\">\n");
    add("<mzML " + ns + "=\"http://psi.hupo.org/ms/mzml\" version=\"1.1.0\">\n"
        "<cvList count=\"1\"><cv id=\"MS\" fullName=\"PSI-MS\" version=\"4.1.0\" URI=\"psi-ms.obo\"/></cvList>\n");
    if (form.HeaderComment > 0) {
        std::string comment = "<!-- ";
        while (comment.size() < form.HeaderComment)
            comment += "<spectrum id=\"not a spectrum\" defaultArrayLength=\"1\"> is no spectrum here\n";
        add(comment + "-->\n");
    }
    if (!groupOrder.empty()) {
        add("<referenceableParamGroupList count=\"" + std::to_string(groupOrder.size()) + "\">\n");
        for (const std::string& text : groupOrder)
            add("<referenceableParamGroup id=\"" + groups[text] + "\">\n" + text + "</referenceableParamGroup>\n");
        add("</referenceableParamGroupList>\n");
    }
    add("<run id=\"run1\" defaultInstrumentConfigurationRef=\"IC\">\n<spectrumList count=\"" +
        std::to_string(spectra.size()) + "\" defaultDataProcessingRef=\"dp\">\n");
    std::vector<std::size_t> offsets;
    for (const std::string& body : bodies) {
        offsets.push_back(out.size());
        add(body);
    }
    add("</spectrumList>\n</run>\n</mzML>\n");
    if (form.Indexed) {
        const std::size_t indexAt = out.size();
        add("<indexList count=\"1\">\n<index name=\"spectrum\">\n");
        for (std::size_t i = 0; i < spectra.size(); ++i)
            add("<offset idRef=\"" + (spectra[i].NoId ? std::string() : spectra[i].Id) + "\">" +
                std::to_string(offsets[i]) + "</offset>\n");
        add("</index>\n</indexList>\n<indexListOffset>" + std::to_string(indexAt) +
            "</indexListOffset>\n<fileChecksum>0</fileChecksum>\n</indexedmzML>\n");
    }
    return QByteArray::fromStdString(out);
}

// The file with the spectrum entries of its index changed: `change` gets
// each entry's position (from 0), id and offset and may change the id and
// offset, or return false to leave the entry out. The index stays where it
// was (it is the file's last part), so the index's own offset stays right.
inline QByteArray ChangeFixtureIndex(const QByteArray& file,
                                     const std::function<bool(int, std::string&, long long&)>& change)
{
    const qsizetype at = file.indexOf("<index name=\"spectrum\">");
    const qsizetype end = file.indexOf("</index>", at);
    QByteArray out = file.left(at) + "<index name=\"spectrum\">\n";
    int k = 0;
    for (qsizetype p = file.indexOf("<offset idRef=\"", at); p >= 0 && p < end;
         p = file.indexOf("<offset idRef=\"", p + 1), ++k) {
        const qsizetype idFrom = p + 15;
        const qsizetype idTo = file.indexOf('"', idFrom);
        const qsizetype numberFrom = file.indexOf('>', idTo) + 1;
        const qsizetype numberTo = file.indexOf('<', numberFrom);
        std::string id = file.mid(idFrom, idTo - idFrom).toStdString();
        long long offset = file.mid(numberFrom, numberTo - numberFrom).toLongLong();
        if (change(k, id, offset))
            out += "<offset idRef=\"" + QByteArray::fromStdString(id) + "\">" + QByteArray::number(offset) + "</offset>\n";
    }
    return out + file.mid(end);
}

inline QByteArray MakeMzML(const std::vector<TFixtureSpectrum>& spectra, bool indexed = true)
{
    TFixtureForm form;
    form.Indexed = indexed;
    return MakeMzML(spectra, form);
}

inline bool WriteFixtureFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
