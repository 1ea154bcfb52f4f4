// hypervolume: the exact hypervolume that a set of objective vectors dominates (minimisation),
// bounded by a reference point.
#include "evolab/common/hv_input.hpp"  // Python.h before the standard headers

#include "kernels/hypervolume.hpp"

#include <vector>

namespace {

using namespace evo;
namespace hv = evo::hypervolume;

// Measures the region that the rows dominate together, up to the reference point. The body reads
// both arguments into one struct, keeps the rows inside the reference point in a layout suited to
// the number of objectives, and gives them to the matching kernel. Overlap counts once: with
// reference (4,4), rows (1,3) and (3,1) cover 3 + 3 - 1 = 5.
const char* const doc =
    "hypervolume: 超体积指标\n"
    "\n"
    "描述:\n"
    "    该函数计算目标函数值矩阵各行(按最小化)所支配、并以参考点为界的区域的精确超体积。\n"
    "\n"
    "语法:\n"
    "    HV = hypervolume(ObjV, refPoint)\n"
    "\n"
    "输入参数:\n"
    "    ObjV     - (array) 目标函数值矩阵，每一行对应一个个体，每一列对应一个目标(N x M)，\n"
    "               可以是任意实数类型、内存布局与字节序。允许重复的行和被支配的行。\n"
    "    refPoint - (array) 参考点：长度为M的一维数组、1 x M的数组，或由M个数组成的序列。\n"
    "\n"
    "输出参数:\n"
    "    HV       - (float) 超体积(Python的float)。空集或没有任何一行在每个目标上都严格优于参考点时为0.0。\n"
    "\n"
    "算法描述:\n"
    "    只有在每个目标上都严格小于参考点的行才有贡献。按目标个数选择算法：\n"
    "    M = 1直接求差；M = 2排序后扫描，O(N log N)；M = 3为Fonseca、Paquete与López-Ibáñez(2006)的\n"
    "    维度扫描算法，以平衡的位树维护二维阶梯，O(N log N)；M = 4按第四个目标扫描，每一片为三维扫描，O(N^2)；\n"
    "    M >= 5为While、Bradstreet与Barone(2012)的WFG算法，按最后一个目标切片，直到M = 4。\n"
    "\n"
    "注意:\n"
    "    本函数按最小化的约定计算，因此调用前需将ObjV和参考点乘上maxormin(最大最小化标记)。\n"
    "    数值按float64读取：超出2^53的整数与long double会舍入到最近的float64。\n"
    "    ObjV中的+inf表示该行不在参考点之内(没有贡献)；ObjV中的NaN与-inf、refPoint中的NaN与无穷大均报错。\n"
    "    不写入任何参数，不抽取随机数。\n"
    "\n"
    "错误(RuntimeError, \"error in hypervolume: ...\")，按以下顺序检查:\n"
    "    ObjV不是实数类型；ObjV不是二维数组；ObjV没有列；ObjV的行数不少于2^32 - 1；refPoint不是由实数组成的向量；\n"
    "    refPoint的长度与ObjV的列数不同；refPoint含有NaN；refPoint含有无穷大；ObjV含有NaN；ObjV含有-inf。\n";

PyObject* hypervolume_body(Module& m, PyObject* const* args) {
    HvArgs a;
    // Fills the struct that supplies the sizes and the reference point, so nothing may be read
    // from it earlier.
    hv_open(m, args[0], args[1], a);
    const double* ref = a.ref.data();
    double vol = 0.0;
    const std::size_t M = static_cast<std::size_t>(a.M);
    if (M == 2) {
        std::vector<hv::P2> p;
        // N is an upper bound on the rows kept, so the vector does not grow during collection.
        p.reserve(static_cast<std::size_t>(a.N));
        // The row index is ignored because only the total is returned, not a value for each row.
        hv_rows_inside<2>(m, a, [&](Py_ssize_t, const double* r) { p.push_back({r[0], r[1]}); });
        vol = hv::hv2(p, ref[0], ref[1]);
    } else if (M == 3) {
        std::vector<hv::P3> p;
        p.reserve(static_cast<std::size_t>(a.N));
        hv_rows_inside<3>(m, a, [&](Py_ssize_t, const double* r) { p.push_back({r[0], r[1], r[2]}); });
        vol = hv::hv3(p, ref);
    } else {
        // Takes M = 1 as well as M >= 4, with the rows stored flat, M values after another.
        std::vector<double> rows;
        rows.reserve(static_cast<std::size_t>(a.N) * M);
        std::size_t n = 0;
        hv_rows_inside(m, a, [&](Py_ssize_t, const double* r) {
            rows.insert(rows.end(), r, r + M);
            // Counts the rows alongside the flat storage, so rows holds n * M values when the
            // kernel is called.
            ++n;
        });
        vol = hv::hv_rows(rows, n, M, ref);
    }
    // Adding 0.0 turns a negative zero into a positive one and leaves other values unchanged.
    return py_float(vol + 0.0).release();  // no -0.0
}

const Definition definition{
    "hypervolume",    doc, {{"ObjV", required()}, {"refPoint", required()}}, {"RuntimeError"}, Imports::NumPy,
    hypervolume_body,
};

}  // namespace

EVOLAB_MODULE(hypervolume, definition)
