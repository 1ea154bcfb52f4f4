// sbxcross: bounded simulated binary crossover of real-valued rows paired in order.
#include "evolab/common/real_args.hpp"
#include "kernels/power.hpp"
#include "kernels/sbx.hpp"
#include "kernels/scratch.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using namespace evo;

// Crosses neighbouring rows of a real-valued population and returns a new matrix with the children
// kept within their bounds. After the checks and two draws, a first pass collects the crossing
// genes of all pairs into flat arrays, the costly powers are taken over those arrays in bulk, and
// a second pass writes the children. The offsets in start link the two passes, so both must visit
// pairs and genes in the same order. Integer variables are rounded at the end.
const char* const doc =
    "sbxcross: 有界模拟二进制交叉\n"
    "\n"
    "描述:\n"
    "    该函数对实数值种群按行顺序两两配对(第0与第1行、第2与第3行……)进行有界模拟二进制交叉(SBX)，\n"
    "    返回交叉后的新种群。行数为奇数时最后一行原样复制。每对以概率XOVR交叉；交叉的一对中每个基因\n"
    "    以概率0.5参与交叉，两个父代之差不超过1e-14的基因保持不变。子代被截断到[lb, ub]之内，\n"
    "    并以概率0.5交换两个子代的该基因(与pymoo及Deb的NSGA-II程序相同)。整数变量在交叉后四舍五入\n"
    "    (恰为.5时取偶数)并截断到其范围内的整数。\n"
    "\n"
    "语法:\n"
    "    NewChrom = sbxcross(OldChrom, FieldDR)\n"
    "    NewChrom = sbxcross(OldChrom, FieldDR, XOVR)\n"
    "    NewChrom = sbxcross(OldChrom, FieldDR, XOVR, eta)\n"
    "    NewChrom = sbxcross(OldChrom, FieldDR, XOVR, eta, varTypes)\n"
    "\n"
    "输入参数:\n"
    "    OldChrom - (array) 待交叉的种群，Nind行Nvar列的二维numpy array，任意实数数值类型、内存布局和字节序，\n"
    "               每个基因都必须在FieldDR给出的范围之内。\n"
    "    FieldDR  - (array) 区域描述器，2行Nvar列：第0行为下界lb，第1行为上界ub，两端都包含在内\n"
    "               (可由rangespec生成)。上下界必须是有限数，lb <= ub。\n"
    "    XOVR     - (float) 每对个体的交叉概率，取值范围[0, 1]，缺省为0.9。\n"
    "    eta      - (float) 分布指数，有限且大于等于0，缺省为15；越大子代越靠近父代。\n"
    "    varTypes - (array) 可选，Nvar个0(实数)或1(整数)；缺省或为None时全部为实数变量。\n"
    "\n"
    "输出参数:\n"
    "    NewChrom - (array) 交叉后的新种群，新建的Nind行Nvar列float64矩阵(整数变量的值为整数)。\n"
    "               不修改OldChrom。\n"
    "\n"
    "算法描述:\n"
    "    设y1 <= y2为两个父代在某基因上的值，delta = y2 - y1，u为[0, 1)内的均匀随机数：\n"
    "        beta  = 1 + 2 (y1 - lb) / delta  (上方子代用 1 + 2 (ub - y2) / delta)\n"
    "        alpha = 2 - beta^-(eta+1)\n"
    "        betaq = (u alpha)^(1/(eta+1))          若 u <= 1/alpha\n"
    "              = (1/(2 - u alpha))^(1/(eta+1))  否则\n"
    "        c1 = 0.5 ((y1 + y2) - betaq delta),  c2 = 0.5 ((y1 + y2) + betaq delta)\n"
    "    (Deb & Agrawal 1995; Deb & Goyal 1996的有界形式)。\n"
    "\n"
    "随机数:\n"
    "    每次通过参数检查的调用从numpy的全局随机数生成器依次抽取两次，与XOVR的取值无关：\n"
    "    R0 = np.random.rand(Npairs)：第k对在R0[k] < XOVR时交叉；\n"
    "    R = np.random.rand(Npairs, Nvar)：交叉的一对中基因j在q = R[k, j] < 0.5时交叉，\n"
    "    此时4q >= 1表示交换两个子代，u = 4q - (4q >= 1)。Npairs = Nind // 2。\n"
    "\n"
    "错误(RuntimeError，按检查顺序，都在抽取随机数之前):\n"
    "    OldChrom不是二维实数numpy array；FieldDR不是2行Nvar列的实数numpy array；XOVR不在[0, 1]内；\n"
    "    eta不是大于等于0的有限数；varTypes不是Nvar个0或1；上下界不是有限数或lb > ub；\n"
    "    整数变量的范围内没有整数；OldChrom含有NaN或超出范围的基因。\n"
    "    np.random.rand返回的不是所要求形状的、取值在[0, 1)内的float64数组时也报错。\n";

const realvar::Texts texts =
    EVOLAB_REALVAR_TEXTS("sbxcross", "OldChrom", "旧种群", EVOLAB_UNIFORM_DRAW_TEXT("sbxcross"));
const char* const msg_xovr = "error in sbxcross: XOVR must be in [0,1]. (交叉概率XOVR必须在[0, 1]之间。)";
const char* const msg_eta =
    "error in sbxcross: eta must be a finite number >= 0. (分布指数eta必须是大于等于0的有限数。)";

PyObject* sbxcross_body(Module& m, PyObject* const* args) {
    realvar::Population p;
    realvar::read_shapes(m, args[0], args[1], texts, p);
    const double XOVR = realvar::scalar(args[2]);
    // Negating the range test also rejects NaN, which fails both comparisons.
    if (!(XOVR >= 0.0 && XOVR <= 1.0)) m.fail(msg_xovr);
    const double eta = realvar::scalar(args[3]);
    // NaN fails the first test and infinity the second. With eta at least 0, eta + 1 is at least
    // 1, so the reciprocal exponent used later is finite.
    if (!(eta >= 0.0) || !std::isfinite(eta)) m.fail(msg_eta);
    realvar::read_vartypes(m, args[4], texts, p);
    // The bounds are checked before the genes, which are then compared with them. Everything up to
    // here runs before the first draw.
    realvar::check_bounds(m, texts, p);
    realvar::check_genes(m, texts, p);

    const std::size_t pairs = p.rows / 2, cols = p.cols;
    if (cols >= (std::size_t{1} << 32)) throw std::bad_alloc();  // variables are listed in 32 bits
    // Both draws are made whatever XOVR is, pair draws first, so the random stream advances
    // equally for equal shapes. Swapping them would change the results for a given seed.
    const auto R0 = realvar::Draw::uniform(m, {static_cast<Py_ssize_t>(pairs)}, texts.draw);
    const auto R =
        realvar::Draw::uniform(m, {static_cast<Py_ssize_t>(pairs), static_cast<Py_ssize_t>(cols)}, texts.draw, true);
    std::size_t selected = 0;
    // selected sizes the buffers below. It is an upper limit for n, since genes whose parents
    // nearly coincide are counted but take no bases.
    if (!sbx::count(pairs, cols, R0.data(), R.data(), XOVR, selected)) m.fail(texts.draw);

    // The crossing genes, pair by pair: their variables, u, and the bases of the powers.
    const double *lb = p.vars.lb.data(), *ub = p.vars.ub.data();
    const realvar::GeneRows genes(p);
    std::vector<double> row_a(genes.dense() ? 0 : cols),
        row_b(genes.dense() ? 0 : cols);  // dense rows are read in place
    Buffer<std::uint32_t> J;
    Buffer<std::size_t> start;
    Buffer<double> U;
    J.resize(selected + sbx::kSlack);
    U.resize(selected + sbx::kSlack);
    start.resize(pairs + 1);
    Buffer<double> powers;
    // Each crossing gene takes two powers, one for the lower child and one for the upper, hence
    // the factor 2 here and in the calls to raise.
    powers.resize(2 * selected + sbx::kSlack);
    double* P = powers.data();
    std::fill(P + 2 * selected, P + 2 * selected + sbx::kSlack, 0.0);  // read, never used, by the four-gene forms
    std::size_t n = 0;
    for (std::size_t k = 0; k < pairs; ++k) {
        // Pair k owns the entries from start[k] up to start[k + 1]. Pairs with 2, 0 and 3 crossing
        // genes give starts 0, 2, 2 and 5, so a pair left out simply has an empty span.
        start[k] = n;
        if (R0.data()[k] < XOVR)
            sbx::select_pair(genes.row(2 * k, row_a.data()), genes.row(2 * k + 1, row_b.data()), R.data() + k * cols,
                             cols, lb, ub, J.data(), U.data(), P, n);
    }
    start[pairs] = n;
    // These three steps must stay in order. The first yields beta^-(eta + 1), bases combines that
    // with u into the value under the root, and the last takes the root. With eta = 15 the
    // exponents are -16 and 1/16.
    power::raise(P, 2 * n, -(eta + 1.0));  // parents too close took no bases
    sbx::bases(n, U.data(), P);
    power::raise(P, 2 * n, 1.0 / (eta + 1.0));

    double* y = nullptr;
    Ref NewChrom = realvar::new_matrix(m, p, y);
    for (std::size_t k = 0; k < pairs; ++k) {
        double *ya = y + 2 * k * cols, *yb = ya + cols;
        // The output rows serve as scratch space for parents that need conversion, so a parent and
        // its child may share memory. children_pair has to cope with that overlap.
        sbx::children_pair(genes.row(2 * k, ya), genes.row(2 * k + 1, yb), ya, yb, cols, R.data() + k * cols, J.data(),
                           P, start[k], start[k + 1] - start[k], lb, ub);
    }
    // With an odd row count the last row has no partner: 5 rows make 2 pairs, and row 4 is copied.
    if (p.rows % 2) {
        double* last = y + (p.rows - 1) * cols;
        const double* r = genes.row(p.rows - 1, last);
        // If the row had to be converted it is already in place, and copying it onto itself is
        // skipped. The test on cols avoids a copy when there are no columns.
        if (r != last && cols) std::memcpy(last, r, cols * sizeof(double));
    }
    // This covers the whole matrix, including pairs that did not cross and an unpaired last row,
    // so a gene of 2.5 in an integer variable becomes 2 there as well.
    bounded::round_integers(y, p.rows, cols, p.vars);
    return NewChrom.release();
}

const Definition definition{
    "sbxcross",
    doc,
    {{"OldChrom", required()},
     {"FieldDR", required()},
     {"XOVR", real(0.9)},
     {"eta", integer(15)},
     {"varTypes", none()}},
    {"RuntimeError"},
    Imports::NumPy,
    sbxcross_body,
};

}  // namespace

EVOLAB_MODULE(sbxcross, definition)
