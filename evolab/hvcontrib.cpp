// hvcontrib: each row's exclusive hypervolume contribution (minimisation), bounded by a
// reference point.
#include "evolab/common/hv_input.hpp"
#include "kernels/hypervolume.hpp"

#include <algorithm>
#include <vector>

namespace {

using namespace evo;
namespace hv = evo::hypervolume;

// Computes how much hypervolume would be lost by removing each row alone. The body reads both
// arguments into one struct, packs the rows inside the reference point, runs a kernel chosen by
// the number of objectives, and scatters the results back to the original row positions. With
// reference (4,4) and rows (1,3), (3,1), (5,0), the first two boxes have area 3 and overlap by 1,
// so the column is 2, 2, 0.
const char* const doc =
    "hvcontrib: 超体积贡献\n"
    "\n"
    "描述:\n"
    "    该函数计算目标函数值矩阵每一行对超体积的独占贡献：全部行的超体积减去去掉该行后的超体积\n"
    "    (按最小化，以参考点为界)，即SMS-EMOA与档案截断所用的量。\n"
    "\n"
    "语法:\n"
    "    HVC = hvcontrib(ObjV, refPoint)\n"
    "\n"
    "输入参数:\n"
    "    ObjV     - (array) 目标函数值矩阵，每一行对应一个个体，每一列对应一个目标(N x M)，\n"
    "               可以是任意实数类型、内存布局与字节序。允许重复的行和被支配的行。\n"
    "    refPoint - (array) 参考点：长度为M的一维数组、1 x M的数组，或由M个数组成的序列。\n"
    "\n"
    "输出参数:\n"
    "    HVC      - (array) N x 1的float64列向量，每一行的独占贡献。被另一行支配或与另一行相同的行贡献为0\n"
    "               (两行相同则两行都为0)；不在每个目标上都严格小于参考点的行贡献为0。\n"
    "\n"
    "算法描述:\n"
    "    M = 1直接求差；M = 2由阶梯上相邻的两点求每一级的矩形，O(N log N)；M = 3按第三个目标扫描，\n"
    "    把阶梯上每一点的独占区域维护为竖条(参照Emmerich与Fonseca 2011)，O(N log N)；\n"
    "    M >= 4逐行计算：该行的盒子减去其余各行限制集(limit set)的超体积(WFG算法)。\n"
    "\n"
    "注意:\n"
    "    本函数按最小化的约定计算，因此调用前需将ObjV和参考点乘上maxormin(最大最小化标记)。\n"
    "    数值按float64读取：超出2^53的整数与long double会舍入到最近的float64。\n"
    "    ObjV中的+inf表示该行不在参考点之内(贡献为0)；ObjV中的NaN与-inf、refPoint中的NaN与无穷大均报错。\n"
    "    不写入任何参数，不抽取随机数。\n"
    "\n"
    "错误(RuntimeError, \"error in hvcontrib: ...\")，按以下顺序检查:\n"
    "    ObjV不是实数类型；ObjV不是二维数组；ObjV没有列；ObjV的行数不少于2^32 - 1；refPoint不是由实数组成的向量；\n"
    "    refPoint的长度与ObjV的列数不同；refPoint含有NaN；refPoint含有无穷大；ObjV含有NaN；ObjV含有-inf。\n";

PyObject* hvcontrib_body(Module& m, PyObject* const* args) {
    HvArgs a;
    // Must run first: a.N, a.M and a.ref, which size and steer everything below, are read from the
    // struct it fills.
    hv_open(m, args[0], args[1], a);
    const std::size_t M = static_cast<std::size_t>(a.M);
    std::vector<double> rows;
    std::vector<Py_ssize_t> at;
    rows.reserve(static_cast<std::size_t>(a.N) * M);
    at.reserve(static_cast<std::size_t>(a.N));
    // Packs the accepted row into contiguous storage and notes its original index, so at[k]
    // belongs to the k-th block of M values in rows.
    auto keep = [&](Py_ssize_t i, const double* r) {
        rows.insert(rows.end(), r, r + M);
        at.push_back(i);
    };
    if (M == 2) hv_rows_inside<2>(m, a, keep);  // the common case, read without a loop over columns
    else if (M == 3) hv_rows_inside<3>(m, a, keep);
    else hv_rows_inside(m, a, keep);
    const std::size_t n = at.size();
    std::vector<double> c(n);
    const double* ref = a.ref.data();
    if (M == 1) hv::contrib1(rows.data(), n, ref[0], c.data());
    else if (M == 2) hv::contrib2(rows.data(), n, ref[0], ref[1], c.data());
    else if (M == 3) hv::contrib3(rows.data(), n, ref, c.data());
    else hv::contrib_rows(rows.data(), n, M, ref, c.data());
    Ref HVC = empty_array(m, {a.N, 1}, "float64");
    double* out = static_cast<double*>(array_data(HVC.get()));
    // Rows that were not kept have no entry in c, so the zero must be in place before the scatter.
    std::fill(out, out + a.N, 0.0);
    // If only rows 1 and 3 of four were kept, at is {1, 3}: c[0] goes to out[1] and c[1] to
    // out[3].
    for (std::size_t k = 0; k < n; ++k) out[at[k]] = c[k] + 0.0;  // no -0.0 from equal rows
    return HVC.release();
}

const Definition definition{
    "hvcontrib",    doc, {{"ObjV", required()}, {"refPoint", required()}}, {"RuntimeError"}, Imports::NumPy,
    hvcontrib_body,
};

}  // namespace

EVOLAB_MODULE(hvcontrib, definition)
