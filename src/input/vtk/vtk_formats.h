// The file formats the VTK input reads, one row each: how a file of the
// format is recognised, the VTK reader that reads it and how that reader is
// set up. Every decision on a file's format is a lookup in this table.
#pragma once

#ifdef RUVO_HAVE_VTK

#include <vtkAlgorithm.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <span>
#include <string>

namespace ruvo {

// How the rows recognise a path.
enum class VtkForm : uint8_t {
    kSuffix,    // the path ends in one of the patterns (case does not matter)
    kBasename,  // the file's name is one of the patterns
    kPathEnd,   // the path ends in one of the patterns after a '/' (or is it)
};

enum VtkFormatFlag : uint32_t {
    kVtkLegacyReader = 1u << 0,  // read with vtkDataSetReader (legacy files)
    kVtkXmlReader = 1u << 1,     // read with vtkXMLGenericDataObjectReader
    kVtkCollection = 1u << 2,    // a list of data set files, one per step (.pvd, .series)
    kVtkRefused = 1u << 3,       // refused before any reader runs: `note` is the message
    kVtkSeries = 1u << 5,        // with kVtkCollection: a ParaView .series file (JSON)
};

struct VtkFormat {
    const char* name;
    VtkForm form;
    std::span<const char* const> patterns;
    uint32_t flags;
    // Makes the reader and gives it the file; null for the rows read by the
    // legacy and XML readers and for refused rows.
    vtkSmartPointer<vtkAlgorithm> (*make)(const std::string& path);
    // Sets the reader up once it knows what the file holds (after
    // UpdateInformation): which blocks and arrays it reads.
    void (*configure)(vtkAlgorithm* reader);
    // Logged (level 1) when a file of the format is read, or the message of
    // a refused row (one %s: the path).
    const char* note;
    // A check of the file before any VTK reader reads it, for formats whose
    // VTK reader is unsafe on damaged files: empty when the file may be
    // read, else the message. Null for the other rows.
    std::string (*check)(const std::string& path) = nullptr;
};

// All rows, in the order they are tried.
std::span<const VtkFormat> vtk_formats();

// The row that recognises the path; the legacy row when none does (a file
// of any other name is read as a legacy file, as it always was).
const VtkFormat& vtk_format_for(const std::string& path);

}  // namespace ruvo

#endif
