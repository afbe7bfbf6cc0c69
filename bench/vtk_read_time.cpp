// VTK's own read of a data set file, timed: the floor of a VTK conversion's
// input side. Reads the file with the reader the converter uses for it (the
// XML reader that picks the data set type from the file, or the legacy
// reader with every scalar, vector and field array) and prints the wall time
// of the read in seconds, then the points and cells read.
//
//   vtk_read_time FILE
#include <vtkAlgorithm.h>
#include <vtkDataSet.h>
#include <vtkDataSetReader.h>
#include <vtkNew.h>
#include <vtkXMLGenericDataObjectReader.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const std::size_t dot = path.find_last_of('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    const bool xml = ext != "vtk";
    vtkNew<vtkXMLGenericDataObjectReader> xml_reader;
    vtkNew<vtkDataSetReader> legacy_reader;
    vtkAlgorithm* reader = nullptr;
    if (xml) {
        xml_reader->SetFileName(path.c_str());
        reader = xml_reader;
    } else {
        legacy_reader->SetFileName(path.c_str());
        legacy_reader->ReadAllScalarsOn();
        legacy_reader->ReadAllVectorsOn();
        legacy_reader->ReadAllFieldsOn();
        reader = legacy_reader;
    }
    const auto t0 = std::chrono::steady_clock::now();
    reader->Update();
    const auto t1 = std::chrono::steady_clock::now();
    auto* ds = vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
    if (ds == nullptr || ds->GetNumberOfPoints() == 0) {
        std::fprintf(stderr, "can not read %s\n", path.c_str());
        return 1;
    }
    std::printf("%.4f %lld %lld\n", std::chrono::duration<double>(t1 - t0).count(),
                static_cast<long long>(ds->GetNumberOfPoints()), static_cast<long long>(ds->GetNumberOfCells()));
    return 0;
}
