// gd: the generational distance of a point set against a reference set.
#include "evolab/common/distance_common.hpp"

namespace {

using namespace evo;

// Averages, over the rows of ObjV, the Euclidean distance to the closest row of refSet. The
// definition ties the name, help text and two required arguments to gd_body, which hands the
// arguments to a shared averaging routine together with a nearest-point search. For ObjV rows
// (0,0) and (3,4) and the single reference (0,0), the distances are 0 and 5, so the value is 2.5.
const char* const doc =
    "gd: 世代距离(GD)\n"
    "\n"
    "描述:\n"
    "    该函数计算近似解集ObjV相对于参考点集refSet的世代距离(GD)：ObjV中每一行到refSet中最近的参考点的\n"
    "    欧氏距离的平均值(p = 1的形式)。值越小越好。\n"
    "\n"
    "语法:\n"
    "    value = gd(ObjV, refSet)\n"
    "\n"
    "输入参数:\n"
    "    ObjV   - (array) 近似解集的目标函数值矩阵，N x M，每行一个点(最小化)；任意实数dtype和内存布局。\n"
    "    refSet - (array) 参考点集，R x M，每行一个点，至少一行。\n"
    "\n"
    "输出参数:\n"
    "    value  - (float) 指标值，Python的float。\n"
    "\n"
    "计算公式:\n"
    "    GD(ObjV, refSet) = (1/|ObjV|) * sum_{a in ObjV} min_{z in refSet} ||a - z||_2\n"
    "\n"
    "来源:\n"
    "    Van Veldhuizen & Lamont (1998)，采用pymoo的GD和moocore(avg_hausdorff_dist中的GD_p，p = 1)的\n"
    "    平均值形式，而不是原文的sqrt(sum d_i^2)/|ObjV|。\n"
    "\n"
    "注意:\n"
    "    所有数值先转换为float64再计算；每个点对的平方距离按列的顺序依次累加，最近距离不受点的顺序影响，\n"
    "    平均值中的求和是精确舍入的(与math.fsum相同)，所以结果与两个点集的行顺序无关。\n"
    "    ObjV没有行时返回inf(与IGD一致：空的近似解集是最差的)。\n"
    "    不保存N x R的距离矩阵：点数较多且目标不多时用k-d树查找最近点，否则分块穷举。\n"
    "    不抽取随机数，不改变传入的参数。\n"
    "\n"
    "错误:\n"
    "    ObjV或refSet不是实数数组(布尔、整数、浮点)、不是二维数组、两者列数不同、refSet没有行、\n"
    "    含有NaN或无穷大时抛出RuntimeError。\n";

PyObject* gd_body(Module& m, PyObject* const* args) {
    // The mean over the rows of ObjV of the distance to the nearest reference point.
    auto euclid = [](const auto& to, const auto& over, double* d) { nearest::nearest<nearest::Euclid>(to, over, d); };
    // The flag true selects ObjV as the set averaged over; igd makes the same call with false, so
    // flipping it would turn one indicator into the other.
    return distance::mean_nearest_distance(m, args, true, euclid);
}

const Definition definition{
    "gd", doc, {{"ObjV", required()}, {"refSet", required()}}, {"RuntimeError"}, Imports::NumPy, gd_body,
};

}  // namespace

EVOLAB_MODULE(gd, definition)
