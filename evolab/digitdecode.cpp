// digitdecode: the real values of binary, Gray or base-b chromosome segments, scaled into FieldDR.
#include "evolab/common/vector_args.hpp"
#include "kernels/setup.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace evo;

const char* const doc =
    "digitdecode: 离散染色体解码\n"
    "\n"
    "描述:\n"
    "    把离散编码(二进制、格雷码或任意基数)的染色体按片段解码为实数，每个片段对应一个变量，\n"
    "    其整数值线性地映射到该变量在FieldDR中的范围。\n"
    "\n"
    "语法:\n"
    "    Phen = digitdecode(Chrom, SegLen, FieldDR)\n"
    "    Phen = digitdecode(Chrom, SegLen, FieldDR, BaseV)\n"
    "    Phen = digitdecode(Chrom, SegLen, FieldDR, BaseV, Gray)\n"
    "\n"
    "输入参数:\n"
    "    Chrom   - (array) Nind x Lind的染色体矩阵，任意实数类型，每个基因是0到其基数-1之间的整数。\n"
    "    SegLen  - (int或array) 各片段的长度(正整数)：一个int表示所有片段等长，或长度为Nvar的\n"
    "              一维数组、1 x Nvar的行向量；各片段依次相连，长度之和必须等于Lind。\n"
    "    FieldDR - (array) 2 x Nvar的区域描述器，第0行下界lb，第1行上界ub，必须有限且lb <= ub。\n"
    "    BaseV   - (int或array) 可选参数，各基因的基数(2到2^53之间的整数)：一个int表示所有基因相同，\n"
    "              或长度为Lind的一维数组、1 x Lind的行向量(可由locusvec生成)；缺省或为None时全部为2。\n"
    "    Gray    - (bool) 可选参数，为真时按格雷码解码，此时所有基数必须为2；缺省为False。\n"
    "\n"
    "输出参数:\n"
    "    Phen    - (array) 新的Nind x Nvar float64矩阵。\n"
    "\n"
    "算法:\n"
    "    片段的第一个基因是最高位。格雷码先转为二进制：b_0 = g_0，b_k = b_(k-1) XOR g_k。\n"
    "    片段的整数n按霍纳法则以float64计算：n = n * b_k + d_k(各基数相同时即sum d_k * b^(len-1-k))，\n"
    "    最大值top = 各基数之积 - 1(基数相同时为b^len - 1)，同样按霍纳法则计算；\n"
    "    值 = min(lb + (ub - lb) * (n / top), ub)。片段的取值个数不超过2^53时n和top是精确的。\n"
    "\n"
    "错误(按检查顺序):\n"
    "    Chrom不是二维实数矩阵；SegLen的形式或取值不对；FieldDR不是2 x Nvar实数矩阵；\n"
    "    SegLen与FieldDR的变量个数不一致；SegLen之和不等于Lind；FieldDR的边界不是有限的数、lb > ub或ub - lb溢出；\n"
    "    BaseV的形式、长度或取值不对；Gray为真而有基数不为2；某片段的取值个数超出float64(例如超过1024位的二进制片段)；\n"
    "    Chrom有基因不是0到其基数-1之间的整数。\n"
    "\n"
    "随机数:\n"
    "    不抽取随机数。\n"
    "\n"
    "复杂度:\n"
    "    O(Nind * Lind)。\n";

const char* const msg_chrom =
    "error in digitdecode: Chrom must be a two-dimensional matrix of real numbers. (染色体矩阵Chrom必须是二维实数矩阵。)";
const char* const msg_seglen =
    "error in digitdecode: SegLen must be a positive int, a one-dimensional array or a 1 x Nvar row of positive "
    "integers. (片段长度SegLen必须是正整数，或由正整数组成的一维数组或1 x Nvar的行向量。)";
const char* const msg_fielddr =
    "error in digitdecode: FieldDR must be a 2 x Nvar matrix of real numbers. (区域描述器FieldDR必须是2 x Nvar的实数矩阵。)";
const char* const msg_nvar =
    "error in digitdecode: SegLen and FieldDR must agree in the number of variables. (SegLen的长度必须等于FieldDR的列数。)";
const char* const msg_lind =
    "error in digitdecode: The segment lengths must add up to the number of columns of Chrom. "
    "(各片段长度之和必须等于Chrom的列数。)";
const char* const msg_bounds =
    "error in digitdecode: The bounds in FieldDR must be finite with lb <= ub and a finite width ub - lb. "
    "(FieldDR的边界必须是有限的数，且lb <= ub、ub - lb有限。)";
// Holds two %zu fields, one per language, so it must be formatted with the variable's index given
// twice.
const char* const msg_long =
    "error in digitdecode: The segment of variable %zu holds more values than float64 can count. "
    "(变量%zu的片段所能表示的值的个数超出了float64的范围。)";
const char* const msg_basev =
    "error in digitdecode: BaseV must be None, an int, a one-dimensional array or a 1 x Lind row of integers from 2 to "
    "2^53, one per column of Chrom. (基数向量BaseV必须是None、int，或由2到2^53之间的整数组成、长度等于Chrom列数的"
    "一维数组或1 x Lind的行向量。)";
const char* const msg_gray =
    "error in digitdecode: Gray decoding needs binary genes (every base 2). (格雷码解码要求所有基因的基数为2。)";
const char* const msg_gene =
    "error in digitdecode: Every gene of Chrom must be an integer from 0 to its base - 1. "
    "(Chrom的每个基因必须是0到其基数-1之间的整数。)";

// Used for segment lengths (from 1) and bases (from 2). The negated test also refuses NaN, and the
// finite upper limit refuses infinity, which floor alone would let through. An empty vector
// passes, so its length has to be checked elsewhere.
bool positive_integers(const std::vector<double>& v, double least, double most) {
    for (double x : v)
        if (!(x >= least && x <= most && x == std::floor(x))) return false;
    return true;
}

PyObject* digitdecode_body(Module& m, PyObject* const* args) {
    ArrayView chrom;
    if (!vecargs::open_real(m, args[0], chrom) || chrom.ndim != 2) m.fail(msg_chrom);
    const Py_ssize_t nind = chrom.shape[0], lind = chrom.shape[1];
    vecargs::Vector seglen;
    // Python's bool is a subclass of int, so True would otherwise be read as a segment length of
    // 1.
    if (PyBool_Check(args[1]) || vecargs::read_vector(m, args[1], seglen) != vecargs::Shape::Ok ||
        !positive_integers(seglen.values, 1.0, 9007199254740992.0))
        m.fail(msg_seglen);
    ArrayView field;
    if (!vecargs::open_real(m, args[2], field) || field.ndim != 2 || field.shape[0] != 2) m.fail(msg_fielddr);
    const size_t nvar = static_cast<size_t>(field.shape[1]);
    // Has to succeed before the lengths are used: the code below indexes seglen.values with every
    // j below nvar.
    if (!vecargs::fit_length(seglen, nvar)) m.fail(msg_nvar);
    double total = 0;
    for (double s : seglen.values) total += s;
    // Besides matching Chrom, this keeps each segment inside a row: the lengths are positive and
    // add up to lind, so start + len never goes past the end. Lengths 3 and 2 for five columns
    // give segments starting at 0 and 3.
    if (total != static_cast<double>(lind)) m.fail(msg_lind);
    std::vector<setup::digits::Segment> segs(nvar);
    size_t start = 0;
    for (size_t j = 0; j < nvar; ++j) {
        // p points at the lower bound of variable j in row 0 of FieldDR; the upper bound lies one
        // row stride further on.
        const char* p = field.data + static_cast<Py_ssize_t>(j) * field.strides[1];
        const double lb = load_double(field.elem, p), ub = load_double(field.elem, p + field.strides[0]);
        // lb equal to ub is allowed and describes a constant variable. The width is tested
        // separately because two finite bounds can be too far apart: -1e308 and 1e308 give an
        // infinite ub - lb.
        if (!std::isfinite(lb) || !std::isfinite(ub) || lb > ub || !std::isfinite(ub - lb)) m.fail(msg_bounds);
        const size_t len = static_cast<size_t>(seglen.values[j]);
        segs[j] = {start, len, lb, ub};
        start += len;
    }
    // After this block bases holds one base per gene, whichever form the caller used, so the later
    // steps can index it by column without telling the forms apart.
    vecargs::Vector bases;
    if (args[3] == Py_None) {
        bases.values.assign(static_cast<size_t>(lind), 2.0);
    } else if (PyBool_Check(args[3]) || vecargs::read_vector(m, args[3], bases) != vecargs::Shape::Ok ||
               !vecargs::fit_length(bases, static_cast<size_t>(lind)) ||
               !positive_integers(bases.values, 2.0, 9007199254740992.0)) {
        m.fail(msg_basev);
    }
    const bool gray = truth(args[4]);
    // Runs on the filled-in bases, so Gray decoding with BaseV left out passes, as each base is
    // then 2.
    if (gray)
        for (double b : bases.values)
            if (b != 2.0) m.fail(msg_gray);

    std::vector<double> top(nvar);
    for (size_t j = 0; j < nvar; ++j) {
        // The largest integer a segment can hold depends on its bases alone, so it is computed
        // once per variable and not once per row. An overflow is caught here, before decoding,
        // because n / top is meaningless when top is infinite.
        top[j] = setup::digits::segment_top(bases.values.data() + segs[j].start, segs[j].len);
        if (!std::isfinite(top[j])) {
            char buf[256];
            // The variable number in the message counts from 0. snprintf limits the text to the
            // buffer and always terminates it.
            std::snprintf(buf, sizeof buf, msg_long, j, j);
            m.fail(buf);
        }
    }
    // Genes are checked while this array is being filled, so a bad gene in a late row ends the
    // call midway. The array is only handed over by the release at the end, and the caller never
    // sees a partly filled result.
    Ref Phen = empty_array(m, {nind, static_cast<Py_ssize_t>(nvar)}, "float64");
    auto* out = static_cast<double*>(array_data(Phen.get()));
    // One buffer reused for each row. It gives the decoder contiguous float64 digits whatever the
    // type and strides of Chrom.
    std::vector<double> row(static_cast<size_t>(lind));
    for (Py_ssize_t i = 0; i < nind; ++i) {
        const char* r = chrom.data + i * chrom.strides[0];
        for (Py_ssize_t k = 0; k < lind; ++k) {
            const double d = load_double(chrom.elem, r + k * chrom.strides[1]);
            // The upper test is strict: a gene in base 2 may be 0 or 1, not 2. NaN fails the
            // comparisons and is refused as well.
            if (!(d >= 0.0 && d < bases.values[static_cast<size_t>(k)] && d == std::floor(d))) m.fail(msg_gene);
            row[static_cast<size_t>(k)] = d;
        }
        // Digits and bases are cut at the same offset. For binary genes 1, 0, 1 the integer is 5
        // and top is 7, so bounds 0 and 14 give 10. Read as Gray code the bits become 1, 1, 0, the
        // integer 6 and the value 12, up to rounding. The out pointer simply advances, so
        // variables must stay the inner loop and rows the outer one.
        for (size_t j = 0; j < nvar; ++j) {
            const setup::digits::Segment& s = segs[j];
            const double n =
                setup::digits::segment_integer(row.data() + s.start, bases.values.data() + s.start, s.len, gray);
            *out++ = setup::digits::scale(s.lb, s.ub, n, top[j]);
        }
    }
    return Phen.release();
}

// The body finds these by position: BaseV is args[3], where None selects base 2 throughout, and
// Gray is args[4].
const Definition definition{
    "digitdecode",
    doc,
    {{"Chrom", required()},
     {"SegLen", required()},
     {"FieldDR", required()},
     {"BaseV", none()},
     {"Gray", boolean(false)}},
    {"RuntimeError"},
    Imports::NumPy,
    digitdecode_body,
};

}  // namespace

EVOLAB_MODULE(digitdecode, definition)
