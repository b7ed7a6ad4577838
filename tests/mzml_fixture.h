#pragma once
// Small mzML files written by the tests themselves: spectra with their m/z,
// intensity and optional further arrays, base64 with or without zlib, 32- or
// 64-bit values, with or without the index at the end.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <zlib.h>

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
};

struct TFixtureSpectrum {
    std::string Id;
    std::vector<TFixtureArray> Arrays;
    bool Profile = false;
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
    if (a.Zlib && !raw.isEmpty()) {
        uLongf length = compressBound(static_cast<uLong>(raw.size()));
        QByteArray packed(static_cast<qsizetype>(length), '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(raw.constData()),
                  static_cast<uLong>(raw.size()), 6);
        packed.resize(static_cast<qsizetype>(length));
        raw = packed;
    }
    return raw.toBase64().toStdString();
}

inline QByteArray MakeMzML(const std::vector<TFixtureSpectrum>& spectra, bool indexed = true)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    if (indexed)
        out += "<indexedmzML xmlns=\"http://psi.hupo.org/ms/mzml\">\n";
    out += "<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" version=\"1.1.0\">\n"
           "<cvList count=\"1\"><cv id=\"MS\" fullName=\"PSI-MS\" version=\"4.1.0\" URI=\"psi-ms.obo\"/></cvList>\n"
           "<run id=\"run1\" defaultInstrumentConfigurationRef=\"IC\">\n<spectrumList count=\"" +
           std::to_string(spectra.size()) + "\" defaultDataProcessingRef=\"dp\">\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        const TFixtureSpectrum& s = spectra[i];
        const std::size_t length = s.Arrays.empty() ? 0 : s.Arrays.front().Values.size();
        offsets.push_back(out.size());
        out += "<spectrum index=\"" + std::to_string(i) + "\" id=\"" + s.Id + "\" defaultArrayLength=\"" +
               std::to_string(length) + "\">\n";
        out += std::string("<cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" value=\"1\"/>\n") +
               (s.Profile ? "<cvParam cvRef=\"MS\" accession=\"MS:1000128\" name=\"profile spectrum\" value=\"\"/>\n"
                          : "<cvParam cvRef=\"MS\" accession=\"MS:1000127\" name=\"centroid spectrum\" value=\"\"/>\n");
        // Parameters of a scan must not be taken for those of the spectrum.
        out += "<scanList count=\"1\"><scan><cvParam cvRef=\"MS\" accession=\"MS:1000016\" name=\"scan start time\" "
               "value=\"1.5\"/></scan></scanList>\n";
        out += "<binaryDataArrayList count=\"" + std::to_string(s.Arrays.size()) + "\">\n";
        for (const TFixtureArray& a : s.Arrays) {
            const std::string text = EncodeFixtureArray(a);
            out += "<binaryDataArray encodedLength=\"" + std::to_string(text.size()) + "\">\n";
            const char* type = a.Integer ? (a.Bits == 64 ? "MS:1000522" : "MS:1000519")
                                         : (a.Bits == 64 ? "MS:1000523" : "MS:1000521");
            out += std::string("<cvParam cvRef=\"MS\" accession=\"") + type + "\" name=\"type\" value=\"\"/>\n";
            if (!a.OtherCompression.empty())
                out += "<cvParam cvRef=\"MS\" accession=\"MS:1002312\" name=\"" + a.OtherCompression + "\" value=\"\"/>\n";
            else
                out += std::string("<cvParam cvRef=\"MS\" accession=\"") + (a.Zlib ? "MS:1000574" : "MS:1000576") +
                       "\" name=\"" + (a.Zlib ? "zlib compression" : "no compression") + "\" value=\"\"/>\n";
            out += "<cvParam cvRef=\"MS\" accession=\"" + a.Accession + "\" name=\"array\" value=\"" + a.Value +
                   "\"/>\n";
            out += "<binary>" + text + "</binary>\n</binaryDataArray>\n";
        }
        out += "</binaryDataArrayList>\n</spectrum>\n";
    }
    out += "</spectrumList>\n</run>\n</mzML>\n";
    if (indexed) {
        const std::size_t indexAt = out.size();
        out += "<indexList count=\"1\">\n<index name=\"spectrum\">\n";
        for (std::size_t i = 0; i < spectra.size(); ++i)
            out += "<offset idRef=\"" + spectra[i].Id + "\">" + std::to_string(offsets[i]) + "</offset>\n";
        out += "</index>\n</indexList>\n<indexListOffset>" + std::to_string(indexAt) +
               "</indexListOffset>\n<fileChecksum>0</fileChecksum>\n</indexedmzML>\n";
    }
    return QByteArray::fromStdString(out);
}

inline bool WriteFixtureFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
