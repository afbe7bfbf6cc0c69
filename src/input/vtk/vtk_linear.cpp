// The linear form of a VTK data set (vtk_cells=linear): see vtk_linear.h.
#ifdef RUVO_HAVE_VTK

#include "input/vtk/vtk_linear.h"

#include <vtkCellType.h>
#include <vtkFieldData.h>
#include <vtkIdTypeArray.h>
#include <vtkPoints.h>
#include <vtkPolygon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "input/vtk/vtk_loader.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// A cell that becomes the linear cell of its first `corners` points. `points`
// is the point count of the type, 0 where it depends on the cell's order (at
// least `corners`). `order`, where given, is the position of the point each
// corner of the linear cell takes.
struct CornerCell {
    int type;
    int linear;
    int corners;
    int points;
    const int8_t* order = nullptr;
};

// Lagrange and Bezier wedges face their base towards the top, a VTK wedge
// away from it.
constexpr int8_t kTurnedWedge[] = {0, 2, 1, 3, 5, 4};

constexpr CornerCell kCornerCells[] = {
    {VTK_QUADRATIC_EDGE, VTK_LINE, 2, 3},
    {VTK_QUADRATIC_TRIANGLE, VTK_TRIANGLE, 3, 6},
    {VTK_QUADRATIC_QUAD, VTK_QUAD, 4, 8},
    {VTK_QUADRATIC_TETRA, VTK_TETRA, 4, 10},
    {VTK_QUADRATIC_HEXAHEDRON, VTK_HEXAHEDRON, 8, 20},
    {VTK_QUADRATIC_WEDGE, VTK_WEDGE, 6, 15},
    {VTK_QUADRATIC_PYRAMID, VTK_PYRAMID, 5, 13},
    {VTK_BIQUADRATIC_QUAD, VTK_QUAD, 4, 9},
    {VTK_TRIQUADRATIC_HEXAHEDRON, VTK_HEXAHEDRON, 8, 27},
    {VTK_QUADRATIC_LINEAR_QUAD, VTK_QUAD, 4, 6},
    {VTK_QUADRATIC_LINEAR_WEDGE, VTK_WEDGE, 6, 12},
    {VTK_BIQUADRATIC_QUADRATIC_WEDGE, VTK_WEDGE, 6, 18},
    {VTK_BIQUADRATIC_QUADRATIC_HEXAHEDRON, VTK_HEXAHEDRON, 8, 24},
    {VTK_BIQUADRATIC_TRIANGLE, VTK_TRIANGLE, 3, 7},
    {VTK_CUBIC_LINE, VTK_LINE, 2, 4},
    {VTK_TRIQUADRATIC_PYRAMID, VTK_PYRAMID, 5, 19},
    {VTK_LAGRANGE_CURVE, VTK_LINE, 2, 0},
    {VTK_LAGRANGE_TRIANGLE, VTK_TRIANGLE, 3, 0},
    {VTK_LAGRANGE_QUADRILATERAL, VTK_QUAD, 4, 0},
    {VTK_LAGRANGE_TETRAHEDRON, VTK_TETRA, 4, 0},
    {VTK_LAGRANGE_HEXAHEDRON, VTK_HEXAHEDRON, 8, 0},
    {VTK_LAGRANGE_WEDGE, VTK_WEDGE, 6, 0, kTurnedWedge},
    {VTK_LAGRANGE_PYRAMID, VTK_PYRAMID, 5, 0},
    {VTK_BEZIER_CURVE, VTK_LINE, 2, 0},
    {VTK_BEZIER_TRIANGLE, VTK_TRIANGLE, 3, 0},
    {VTK_BEZIER_QUADRILATERAL, VTK_QUAD, 4, 0},
    {VTK_BEZIER_TETRAHEDRON, VTK_TETRA, 4, 0},
    {VTK_BEZIER_HEXAHEDRON, VTK_HEXAHEDRON, 8, 0},
    {VTK_BEZIER_WEDGE, VTK_WEDGE, 6, 0, kTurnedWedge},
    {VTK_BEZIER_PYRAMID, VTK_PYRAMID, 5, 0},
};

const CornerCell* corner_cell(int type) {
    for (const CornerCell& c : kCornerCells)
        if (c.type == type) return &c;
    return nullptr;
}

// Output cells of one list: VTK type, point lists and the input cell each
// came from.
struct CellList {
    std::vector<vtkIdType> offsets{0};
    std::vector<vtkIdType> connectivity;
    std::vector<unsigned char> types;
    std::vector<vtkIdType> source;

    void add(int type, vtkIdType from, vtkIdType n, const vtkIdType* pts) {
        connectivity.insert(connectivity.end(), pts, pts + n);
        offsets.push_back(static_cast<vtkIdType>(connectivity.size()));
        types.push_back(static_cast<unsigned char>(type));
        source.push_back(from);
    }
    void add(int type, vtkIdType from, std::initializer_list<vtkIdType> pts) {
        add(type, from, static_cast<vtkIdType>(pts.size()), pts.begin());
    }
    vtkIdType size() const { return static_cast<vtkIdType>(types.size()); }

    vtkSmartPointer<vtkCellArray> cell_array() const {
        auto off = vtkSmartPointer<vtkIdTypeArray>::New();
        auto conn = vtkSmartPointer<vtkIdTypeArray>::New();
        off->SetNumberOfValues(static_cast<vtkIdType>(offsets.size()));
        std::memcpy(off->GetPointer(0), offsets.data(), offsets.size() * sizeof(vtkIdType));
        conn->SetNumberOfValues(static_cast<vtkIdType>(connectivity.size()));
        if (!connectivity.empty())
            std::memcpy(conn->GetPointer(0), connectivity.data(), connectivity.size() * sizeof(vtkIdType));
        auto cells = vtkSmartPointer<vtkCellArray>::New();
        cells->SetData(off, conn);
        return cells;
    }
};

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Six times the signed volume of the tetrahedron (a, b, c, d); positive when
// d lies on the side the right-hand normal of (a, b, c) points to, as in a
// VTK tetrahedron.
double six_volume(const Vec& a, const Vec& b, const Vec& c, const Vec& d) {
    return dot(cross(sub(b, a), sub(c, a)), sub(d, a));
}

// The conversion of one data set.
class Linearizer {
public:
    Linearizer(State& st, vtkDataSet* ds) : st_(st), ds_(ds), npoints_(ds->GetNumberOfPoints()) {}

    vtkSmartPointer<vtkDataSet> run();

private:
    Vec point(vtkIdType p) const {
        if (p >= npoints_) return added_[static_cast<std::size_t>(p - npoints_)];
        Vec x;
        ds_->GetPoint(p, x.data());
        return x;
    }
    void count(int type, vtkIdType pieces) {
        auto& c = converted_[type];
        ++c.first;
        c.second += pieces;
    }
    bool wrong_point_count(vtkIdType cell, int type, vtkIdType npts, int need, bool at_least);
    void triangulate(vtkIdType n, const vtkIdType* ids, std::vector<vtkIdType>& tris);
    bool cell(CellList& out, vtkIdType c, int type, vtkIdType npts, const vtkIdType* pts);
    bool polyhedron(CellList& out, vtkIdType c, vtkIdType npts, const vtkIdType* pts);
    void take_attributes(vtkDataSet* out, const std::vector<vtkIdType>& source);

    State& st_;
    vtkDataSet* ds_;
    const vtkIdType npoints_;
    vtkNew<vtkPolygon> polygon_;
    vtkNew<vtkIdList> local_tris_;
    std::vector<vtkIdType> tris_;
    // New points (polyhedron centres) and the points each is the mean of.
    std::vector<Vec> added_;
    std::vector<std::vector<vtkIdType>> added_from_;
    // Per converted input type: cells and the pieces they became.
    std::map<int, std::pair<long long, long long>> converted_;
};

bool Linearizer::wrong_point_count(vtkIdType cell, int type, vtkIdType npts, int need, bool at_least) {
    if (at_least ? npts >= need : npts == need) return false;
    log_message(st_, 0, "cell %lld of %s has %lld points, VTK cell type %d has %s%d.\n", static_cast<long long>(cell),
                vtk_loader().loaded_file.c_str(), static_cast<long long>(npts), type, at_least ? "at least " : "",
                need);
    return true;
}

// Triangles of the polygon `ids` (n >= 3) into tris, three ids each, all
// facing as the polygon does (by its Newell normal).
void Linearizer::triangulate(vtkIdType n, const vtkIdType* ids, std::vector<vtkIdType>& tris) {
    tris.clear();
    if (n < 3) return;
    if (n == 3) {
        tris.assign(ids, ids + 3);
        return;
    }
    Vec normal{0, 0, 0};
    polygon_->PointIds->SetNumberOfIds(n);
    polygon_->Points->SetNumberOfPoints(n);
    std::vector<Vec> x(static_cast<std::size_t>(n));
    for (vtkIdType k = 0; k < n; ++k) {
        x[static_cast<std::size_t>(k)] = point(ids[k]);
        polygon_->PointIds->SetId(k, k);
        polygon_->Points->SetPoint(k, x[static_cast<std::size_t>(k)].data());
    }
    for (vtkIdType k = 0; k < n; ++k) {
        const Vec& a = x[static_cast<std::size_t>(k)];
        const Vec& b = x[static_cast<std::size_t>((k + 1) % n)];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    bool ear_cut = polygon_->Triangulate(local_tris_) != 0 && local_tris_->GetNumberOfIds() > 0 &&
                   local_tris_->GetNumberOfIds() % 3 == 0;
    for (vtkIdType k = 0; ear_cut && k < local_tris_->GetNumberOfIds(); ++k)
        ear_cut = local_tris_->GetId(k) >= 0 && local_tris_->GetId(k) < n;
    if (ear_cut) {
        for (vtkIdType k = 0; k < local_tris_->GetNumberOfIds(); ++k) tris.push_back(ids[local_tris_->GetId(k)]);
    } else {
        for (vtkIdType k = 1; k + 1 < n; ++k) tris.insert(tris.end(), {ids[0], ids[k], ids[k + 1]});
    }
    for (std::size_t t = 0; t < tris.size(); t += 3) {
        const Vec a = point(tris[t]), b = point(tris[t + 1]), c = point(tris[t + 2]);
        if (dot(cross(sub(b, a), sub(c, a)), normal) < 0) std::swap(tris[t + 1], tris[t + 2]);
    }
}

bool Linearizer::cell(CellList& out, vtkIdType c, int type, vtkIdType npts, const vtkIdType* pts) {
    if (!vtk_linear_converts(type)) {
        out.add(type, c, npts, pts);
        return true;
    }
    const vtkIdType before = out.size();
    switch (type) {
        case VTK_POLY_VERTEX:
            for (vtkIdType k = 0; k < npts; ++k) out.add(VTK_VERTEX, c, 1, pts + k);
            break;
        case VTK_POLY_LINE:
            for (vtkIdType k = 0; k + 1 < npts; ++k) out.add(VTK_LINE, c, 2, pts + k);
            break;
        case VTK_TRIANGLE_STRIP:
            // Every second triangle of a strip runs the other way round.
            for (vtkIdType k = 0; k + 2 < npts; ++k) {
                const vtkIdType a = pts[k], b = pts[k + 1], d = pts[k + 2];
                if (a == b || b == d || a == d) continue;
                if (k % 2 == 0)
                    out.add(VTK_TRIANGLE, c, {a, b, d});
                else
                    out.add(VTK_TRIANGLE, c, {b, a, d});
            }
            break;
        case VTK_POLYGON:
        case VTK_QUADRATIC_POLYGON: {
            const vtkIdType corners = type == VTK_POLYGON ? npts : npts / 2;
            if (type == VTK_QUADRATIC_POLYGON && (npts % 2 != 0 || npts < 6)) {
                log_message(
                    st_, 0, "cell %lld of %s has %lld points, VTK cell type %d has an even count of 6 or more.\n",
                    static_cast<long long>(c), vtk_loader().loaded_file.c_str(), static_cast<long long>(npts), type);
                return false;
            }
            triangulate(corners, pts, tris_);
            for (std::size_t t = 0; t < tris_.size(); t += 3) out.add(VTK_TRIANGLE, c, 3, tris_.data() + t);
            break;
        }
        case VTK_PENTAGONAL_PRISM:
            if (wrong_point_count(c, type, npts, 10, false)) return false;
            // The base splits into the quadrilateral 0-3 and the triangle
            // 0 3 4; the wedge's base faces away from its top.
            out.add(VTK_HEXAHEDRON, c, {pts[0], pts[1], pts[2], pts[3], pts[5], pts[6], pts[7], pts[8]});
            out.add(VTK_WEDGE, c, {pts[0], pts[4], pts[3], pts[5], pts[9], pts[8]});
            break;
        case VTK_HEXAGONAL_PRISM:
            if (wrong_point_count(c, type, npts, 12, false)) return false;
            out.add(VTK_HEXAHEDRON, c, {pts[0], pts[1], pts[2], pts[3], pts[6], pts[7], pts[8], pts[9]});
            out.add(VTK_HEXAHEDRON, c, {pts[0], pts[3], pts[4], pts[5], pts[6], pts[9], pts[10], pts[11]});
            break;
        case VTK_POLYHEDRON:
            if (!polyhedron(out, c, npts, pts)) return false;
            break;
        default: {
            const CornerCell* cc = corner_cell(type);
            if (wrong_point_count(c, type, npts, cc->points ? cc->points : cc->corners, cc->points == 0)) return false;
            vtkIdType corner[8];
            for (int k = 0; k < cc->corners; ++k) corner[k] = pts[cc->order ? cc->order[k] : k];
            out.add(cc->linear, c, cc->corners, corner);
            break;
        }
    }
    count(type, out.size() - before);
    return true;
}

// Tetrahedra of a polyhedron from the face stream of its unstructured grid.
bool Linearizer::polyhedron(CellList& out, vtkIdType c, vtkIdType npts, const vtkIdType* pts) {
    const std::string& file = vtk_loader().loaded_file;
    auto* ug = vtkUnstructuredGrid::SafeDownCast(ds_);
    vtkIdTypeArray* locations = ug ? ug->GetFaceLocations() : nullptr;
    vtkIdTypeArray* stream = ug ? ug->GetFaces() : nullptr;
    auto damaged = [&] {
        log_message(st_, 0, "polyhedron %lld of %s has a broken face list.\n", static_cast<long long>(c), file.c_str());
        return false;
    };
    if (locations == nullptr || stream == nullptr || c >= locations->GetNumberOfValues()) return damaged();
    const vtkIdType size = stream->GetNumberOfValues();
    const vtkIdType* f = stream->GetPointer(0);
    vtkIdType at = locations->GetValue(c);
    if (at < 0 || at >= size) return damaged();
    const vtkIdType nfaces = f[at++];
    if (nfaces < 4 || nfaces > size) return damaged();
    // The faces' point lists, turned so that every edge two faces share is
    // run in opposite directions by them: VTK does not ask that the faces of
    // a polyhedron be wound alike, and the corner test below trusts each
    // face's winding. A face list that can not be wound alike (an edge of
    // more than two faces, or a one-sided surface) is broken.
    std::vector<std::vector<vtkIdType>> face_points;
    for (vtkIdType k = 0; k < nfaces; ++k) {
        if (at >= size) return damaged();
        const vtkIdType n = f[at++];
        if (n < 3 || n > size - at) return damaged();
        for (vtkIdType j = 0; j < n; ++j)
            if (f[at + j] < 0 || f[at + j] >= npoints_) return damaged();
        face_points.emplace_back(f + at, f + at + n);
        at += n;
    }
    // Every undirected edge with the faces that use it and the direction.
    std::map<std::pair<vtkIdType, vtkIdType>, std::vector<std::pair<std::size_t, bool>>> edges;
    for (std::size_t k = 0; k < face_points.size(); ++k) {
        const std::vector<vtkIdType>& fp = face_points[k];
        for (std::size_t j = 0; j < fp.size(); ++j) {
            const vtkIdType a = fp[j], b = fp[(j + 1) % fp.size()];
            if (a == b) continue;
            edges[{std::min(a, b), std::max(a, b)}].emplace_back(k, a < b);
        }
    }
    std::vector<int> turned(face_points.size(), -1);  // -1 not reached, 0 kept, 1 reversed
    for (std::size_t seed = 0; seed < face_points.size(); ++seed) {
        if (turned[seed] >= 0) continue;
        turned[seed] = 0;
        std::vector<std::size_t> todo = {seed};
        while (!todo.empty()) {
            const std::size_t k = todo.back();
            todo.pop_back();
            const std::vector<vtkIdType>& fp = face_points[k];
            for (std::size_t j = 0; j < fp.size(); ++j) {
                const vtkIdType a = fp[j], b = fp[(j + 1) % fp.size()];
                if (a == b) continue;
                const auto& users = edges[{std::min(a, b), std::max(a, b)}];
                if (users.size() > 2) return damaged();
                // This face's direction of the edge once turned as decided.
                const bool forward = (a < b) != (turned[k] == 1);
                for (const auto& [other, other_forward] : users) {
                    if (other == k) continue;
                    // The other face must run the edge the other way.
                    const int want = other_forward == forward ? 1 : 0;
                    if (turned[other] < 0) {
                        turned[other] = want;
                        todo.push_back(other);
                    } else if (turned[other] != want) {
                        return damaged();
                    }
                }
            }
        }
    }
    for (std::size_t k = 0; k < face_points.size(); ++k)
        if (turned[k] == 1) std::reverse(face_points[k].begin(), face_points[k].end());
    // Triangles of every face, with the face each came from.
    std::vector<vtkIdType> tris;
    std::vector<vtkIdType> face_of;
    for (std::size_t k = 0; k < face_points.size(); ++k) {
        triangulate(static_cast<vtkIdType>(face_points[k].size()), face_points[k].data(), tris_);
        tris.insert(tris.end(), tris_.begin(), tris_.end());
        face_of.insert(face_of.end(), tris_.size() / 3, static_cast<vtkIdType>(k));
    }
    if (npts < 4) return damaged();
    const std::size_t ntris = tris.size() / 3;
    std::vector<Vec> tx(tris.size());
    for (std::size_t t = 0; t < tris.size(); ++t) tx[t] = point(tris[t]);
    // The faces' orientation from the sign of the enclosed volume: faces
    // that point outwards enclose a positive one (a point inside lies behind
    // each of them).
    const Vec origin = point(pts[0]);
    double volume = 0;
    for (std::size_t t = 0; t < ntris; ++t) volume -= six_volume(tx[3 * t], tx[3 * t + 1], tx[3 * t + 2], origin);
    const double sign = volume < 0 ? -1.0 : 1.0;
    const double tiny = 1e-9 * std::fabs(volume);
    auto on_face = [&](vtkIdType face, vtkIdType p) {
        const std::vector<vtkIdType>& ids = face_points[static_cast<std::size_t>(face)];
        return std::find(ids.begin(), ids.end(), p) != ids.end();
    };
    auto add_tetra = [&](std::size_t t, vtkIdType apex, const Vec& x) {
        vtkIdType a = tris[3 * t], b = tris[3 * t + 1], d = tris[3 * t + 2];
        if (six_volume(tx[3 * t], tx[3 * t + 1], tx[3 * t + 2], x) < 0) std::swap(b, d);
        out.add(VTK_TETRA, c, {a, b, d, apex});
    };
    // A corner that lies behind every face it is not on (by the faces'
    // orientation) is the apex of cones that fill the polyhedron once.
    if (std::fabs(volume) > 0) {
        for (vtkIdType k = 0; k < npts; ++k) {
            const vtkIdType apex = pts[k];
            const Vec x = point(apex);
            bool sees_all = true;
            for (std::size_t t = 0; t < ntris && sees_all; ++t)
                if (!on_face(face_of[t], apex))
                    sees_all = -sign * six_volume(tx[3 * t], tx[3 * t + 1], tx[3 * t + 2], x) > tiny;
            if (!sees_all) continue;
            for (std::size_t t = 0; t < ntris; ++t)
                if (!on_face(face_of[t], apex)) add_tetra(t, apex, x);
            return true;
        }
    }
    // No corner sees every face: cones from the mean of the points, when that
    // point sees every face; otherwise the cones would overlap or reach out
    // of the polyhedron.
    Vec centre{0, 0, 0};
    for (vtkIdType k = 0; k < npts; ++k) {
        const Vec x = point(pts[k]);
        for (int a = 0; a < 3; ++a) centre[a] += x[a] / static_cast<double>(npts);
    }
    for (std::size_t t = 0; t < ntris; ++t) {
        if (std::fabs(volume) > 0 && -sign * six_volume(tx[3 * t], tx[3 * t + 1], tx[3 * t + 2], centre) > tiny)
            continue;
        // A triangle without area (of a face with repeated points) bounds
        // nothing.
        const Vec n = cross(sub(tx[3 * t + 1], tx[3 * t]), sub(tx[3 * t + 2], tx[3 * t]));
        if (dot(n, n) == 0) continue;
        log_message(st_, 0,
                    "polyhedron %lld of %s can not be split into tetrahedra: neither a corner nor the mean of its "
                    "points sees all its faces.\n",
                    static_cast<long long>(c), file.c_str());
        return false;
    }
    const vtkIdType id = npoints_ + static_cast<vtkIdType>(added_.size());
    added_.push_back(centre);
    added_from_.emplace_back(pts, pts + npts);
    for (std::size_t t = 0; t < ntris; ++t)
        if (six_volume(tx[3 * t], tx[3 * t + 1], tx[3 * t + 2], centre) != 0) add_tetra(t, id, centre);
    return true;
}

// The point values (new points take the mean of their points') and the cell
// values (every piece its cell's) into the linear data set. An array whose
// tuple count does not match its data set stays with no tuples, as the
// value reader skips it.
void Linearizer::take_attributes(vtkDataSet* out, const std::vector<vtkIdType>& source) {
    out->GetFieldData()->ShallowCopy(ds_->GetFieldData());
    vtkPointData* in_points = ds_->GetPointData();
    if (added_.empty()) {
        out->GetPointData()->ShallowCopy(in_points);
    } else {
        vtkPointData* to = out->GetPointData();
        const vtkIdType total = npoints_ + static_cast<vtkIdType>(added_.size());
        vtkNew<vtkIdList> ids;
        std::vector<double> weights;
        for (int i = 0; i < in_points->GetNumberOfArrays(); ++i) {
            vtkAbstractArray* a = in_points->GetAbstractArray(i);
            vtkSmartPointer<vtkAbstractArray> b = vtkSmartPointer<vtkAbstractArray>::Take(a->NewInstance());
            b->SetName(a->GetName());
            b->SetNumberOfComponents(a->GetNumberOfComponents());
            if (a->GetNumberOfTuples() == npoints_) {
                b->SetNumberOfTuples(total);
                if (npoints_ > 0) b->InsertTuples(0, npoints_, 0, a);
                for (std::size_t j = 0; j < added_.size(); ++j) {
                    const auto& from = added_from_[j];
                    ids->SetNumberOfIds(static_cast<vtkIdType>(from.size()));
                    for (std::size_t k = 0; k < from.size(); ++k) ids->SetId(static_cast<vtkIdType>(k), from[k]);
                    weights.assign(from.size(), 1.0 / static_cast<double>(from.size()));
                    b->InterpolateTuple(npoints_ + static_cast<vtkIdType>(j), ids, a, weights.data());
                }
            }
            const int at = to->AddArray(b);
            const int attribute = in_points->IsArrayAnAttribute(i);
            if (attribute >= 0) to->SetActiveAttribute(at, attribute);
        }
    }
    vtkCellData* in_cells = ds_->GetCellData();
    vtkCellData* to = out->GetCellData();
    vtkNew<vtkIdList> map;
    map->SetNumberOfIds(static_cast<vtkIdType>(source.size()));
    for (std::size_t k = 0; k < source.size(); ++k) map->SetId(static_cast<vtkIdType>(k), source[k]);
    for (int i = 0; i < in_cells->GetNumberOfArrays(); ++i) {
        vtkAbstractArray* a = in_cells->GetAbstractArray(i);
        vtkSmartPointer<vtkAbstractArray> b = vtkSmartPointer<vtkAbstractArray>::Take(a->NewInstance());
        b->SetName(a->GetName());
        b->SetNumberOfComponents(a->GetNumberOfComponents());
        if (a->GetNumberOfTuples() == ds_->GetNumberOfCells()) {
            b->SetNumberOfTuples(static_cast<vtkIdType>(source.size()));
            if (!source.empty()) a->GetTuples(map, b);
        }
        const int at = to->AddArray(b);
        const int attribute = in_cells->IsArrayAnAttribute(i);
        if (attribute >= 0) to->SetActiveAttribute(at, attribute);
    }
}

vtkSmartPointer<vtkDataSet> Linearizer::run() {
    auto* pd = vtkPolyData::SafeDownCast(ds_);
    // Poly data keeps its four lists: vertices, lines, polygons and strips,
    // whose triangles join the polygons.
    CellList lists[4];
    const bool walked = vtk_for_each_cell(st_, ds_, [&](vtkIdType c, int type, vtkIdType npts, const vtkIdType* pts) {
        std::size_t list = 0;
        if (pd != nullptr) {
            switch (type) {
                case VTK_VERTEX:
                case VTK_POLY_VERTEX:
                    list = 0;
                    break;
                case VTK_LINE:
                case VTK_POLY_LINE:
                    list = 1;
                    break;
                default:
                    list = 2;
            }
        }
        return cell(lists[list], c, type, npts, pts);
    });
    if (!walked) return nullptr;
    std::vector<vtkIdType> source;
    for (const CellList& l : lists) source.insert(source.end(), l.source.begin(), l.source.end());

    vtkSmartPointer<vtkPoints> points;
    if (auto* ps = vtkPointSet::SafeDownCast(ds_)) points = ps->GetPoints();
    if (!added_.empty()) {
        auto more = vtkSmartPointer<vtkPoints>::New();
        if (points) {
            more->SetDataType(points->GetDataType());
            more->DeepCopy(points);
        }
        for (const Vec& x : added_) more->InsertNextPoint(x.data());
        points = more;
    }

    vtkSmartPointer<vtkDataSet> out;
    if (pd != nullptr) {
        auto p = vtkSmartPointer<vtkPolyData>::New();
        p->SetPoints(points);
        p->SetVerts(lists[0].cell_array());
        p->SetLines(lists[1].cell_array());
        p->SetPolys(lists[2].cell_array());
        out = p;
    } else {
        auto u = vtkSmartPointer<vtkUnstructuredGrid>::New();
        u->SetPoints(points);
        auto types = vtkSmartPointer<vtkUnsignedCharArray>::New();
        types->SetNumberOfValues(lists[0].size());
        if (lists[0].size() > 0) std::memcpy(types->GetPointer(0), lists[0].types.data(), lists[0].types.size());
        u->SetCells(types, lists[0].cell_array());
        out = u;
    }
    take_attributes(out, source);

    const std::string& file = vtk_loader().loaded_file;
    for (const auto& [type, n] : converted_)
        log_message(st_, 1, "|||| VTK cell type %d of %s : %lld cells converted into %lld linear cells\n", type,
                    file.c_str(), n.first, n.second);
    if (!added_.empty())
        log_message(st_, 1, "|||| %s : %lld points added at the centres of polyhedra\n", file.c_str(),
                    static_cast<long long>(added_.size()));
    return out;
}

// True when the cell lists are sound and name only existing points, so that
// the walk of the conversion reports nothing; the census reports the rest.
bool lists_sound(vtkDataSet* ds) {
    const vtkIdType npoints = ds->GetNumberOfPoints();
    auto sound = [&](vtkCellArray* cells) {
        if (cells == nullptr) return true;
        if (vtk_broken_cell(cells) != kVtkListsSound) return false;
        return vtk_walk_cell_array(cells, 0, [&](vtkIdType, vtkIdType npts, const vtkIdType* pts) {
            for (vtkIdType k = 0; k < npts; ++k)
                if (pts[k] < 0 || pts[k] >= npoints) return false;
            return true;
        });
    };
    if (auto* ug = vtkUnstructuredGrid::SafeDownCast(ds)) {
        vtkUnsignedCharArray* types = ug->GetCellTypesArray();
        const vtkIdType ntypes = types ? types->GetNumberOfValues() : 0;
        return sound(ug->GetCells()) && ntypes == ds->GetNumberOfCells();
    }
    auto* pd = vtkPolyData::SafeDownCast(ds);
    return pd != nullptr && sound(pd->GetVerts()) && sound(pd->GetLines()) && sound(pd->GetPolys()) &&
           sound(pd->GetStrips());
}

// True when a cell of the (sound) data set is of a type the conversion takes.
bool holds_convertible(vtkDataSet* ds) {
    if (auto* ug = vtkUnstructuredGrid::SafeDownCast(ds)) {
        vtkUnsignedCharArray* types = ug->GetCellTypesArray();
        // A grid without cells may have no type array at all.
        if (types == nullptr) return false;
        const unsigned char* t = types->GetPointer(0);
        for (vtkIdType c = 0; c < types->GetNumberOfValues(); ++c)
            if (vtk_linear_converts(t[c])) return true;
        return false;
    }
    auto* pd = vtkPolyData::SafeDownCast(ds);
    if (pd == nullptr) return false;
    if (pd->GetStrips() != nullptr && pd->GetStrips()->GetNumberOfCells() > 0) return true;
    // Poly vertices, poly lines and polygons by their point counts.
    const std::pair<vtkCellArray*, std::pair<vtkIdType, vtkIdType>> lists[] = {
        {pd->GetVerts(), {1, 1}}, {pd->GetLines(), {2, 2}}, {pd->GetPolys(), {3, 4}}};
    for (const auto& list : lists) {
        if (list.first == nullptr) continue;
        const vtkIdType least = list.second.first, most = list.second.second;
        const bool all_taken = vtk_walk_cell_array(
            list.first, 0, [&](vtkIdType, vtkIdType npts, const vtkIdType*) { return npts >= least && npts <= most; });
        if (!all_taken) return true;
    }
    return false;
}

}  // namespace

bool vtk_linear_converts(int type) {
    switch (type) {
        case VTK_POLY_VERTEX:
        case VTK_POLY_LINE:
        case VTK_TRIANGLE_STRIP:
        case VTK_POLYGON:
        case VTK_PENTAGONAL_PRISM:
        case VTK_HEXAGONAL_PRISM:
        case VTK_QUADRATIC_POLYGON:
        case VTK_POLYHEDRON:
            return true;
        default:
            return corner_cell(type) != nullptr;
    }
}

int vtk_make_cells_linear(State& st) {
    VtkLoader& L = vtk_loader();
    L.linear = nullptr;
    if (!st.Fparam.vtk_cells_linear || L.data == nullptr) return 0;
    if (!lists_sound(L.data) || !holds_convertible(L.data)) return 0;
    vtkSmartPointer<vtkDataSet> linear;
    try {
        linear = Linearizer(st, L.data).run();
    } catch (const std::bad_alloc&) {
        report_allocation_failure(st, "linear cells");
        linear = nullptr;
    }
    if (linear == nullptr) {
        L.data = nullptr;
        L.loaded_file.clear();
        return 255;
    }
    L.linear = linear;
    L.data = linear;
    return 0;
}

}  // namespace ruvo

#endif
