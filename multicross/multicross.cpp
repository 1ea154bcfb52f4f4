// multicross: multi-point and shuffle crossover of paired rows, with the reduced-surrogate option.
#include "frame/array.hpp"
#include "kernels/crossover.hpp"

#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

using namespace evo;

// The help text is also the contract the body has to keep: two draws per call whose shapes follow
// from the shape of OldChrom and from Npt alone, none when an argument is refused, and the
// defaults 0.7, 1 and 0. A change to any of these in the code needs the same change here.
const char* const doc =
    "multicross: 多点交叉\n"
    "\n"
    "描述:\n"
    "    该函数对种群染色体矩阵进行多点交叉或洗牌交叉(可选减少代理)，返回交叉后得到的新种群。\n"
    "    OldChrom的行按顺序两两配对(第0行与第1行，第2行与第3行，……)，行数为奇数时最后一行原样保留；\n"
    "    每一对父代以概率XOVR进行交叉，不交叉的一对原样复制到新种群中。\n"
    "\n"
    "语法:\n"
    "    NewChrom = multicross(OldChrom)\n"
    "    NewChrom = multicross(OldChrom, XOVR)\n"
    "    NewChrom = multicross(OldChrom, XOVR, Npt)\n"
    "    NewChrom = multicross(OldChrom, XOVR, Npt, SurrogateFlag)\n"
    "\n"
    "输入参数:\n"
    "    OldChrom      - 种群染色体矩阵(二维numpy数组)，每一行对应一个个体的染色体，元素可以是任意数值类型\n"
    "                    (实数、整数、0/1、复数等)。\n"
    "    XOVR          - (可选) 交叉概率，必须在[0, 1]之间；缺省或为None时为0.7。\n"
    "    Npt           - (可选) 交叉点数，非负的int，缺省为1：0表示洗牌交叉，k(k>=1)表示k点交叉\n"
    "                    (1为单点交叉，2为两点交叉)；交叉点多于可用的交叉位置时取尽可能多的交叉点。\n"
    "    SurrogateFlag - (可选) 减少代理标记，0或1，缺省为0：为1时交叉点(洗牌交叉时为交换的位置)\n"
    "                    只在两个父代基因不相同的位置中选取。\n"
    "\n"
    "输出参数:\n"
    "    NewChrom      - 交叉后得到的新种群染色体矩阵，是一个新的数组，形状和dtype都与OldChrom相同。\n"
    "\n"
    "算法描述:\n"
    "    设一对父代的可用位置为e[0] < e[1] < ... < e[m-1]：不使用减少代理时为全部Lind个位置；使用减少代理时\n"
    "    为两个父代基因不相同的位置(值不相等；两者都是NaN时视为相同)。m < 2时该对原样复制。\n"
    "    记该对的第二组随机数为v[0], v[1], ...，pick(x, n) = floor(x * n)(限制在0到n-1之间)。\n"
    "    (1) k点交叉(Npt = k >= 1): 取k' = min(k, m-1)个交叉点。对0, 1, ..., m-2做Fisher-Yates洗牌的前k'步\n"
    "        (第i步交换第i项与第i + pick(v[i], m-1-i)项)，前k'项升序排列为g[1] < ... < g[k']；第i个交叉点\n"
    "        在位置e[g[i]+1]之前。第1与第2个交叉点之间、第3与第4个交叉点之间……(k'为奇数时最后一个交叉点\n"
    "        之后直到末尾)的基因在两个子代之间互换。\n"
    "    (2) 洗牌交叉(Npt = 0): 把可用位置排成随机顺序并取一个切点：切点c = 1 + pick(v[0], m-1)，\n"
    "        t = min(c, m-c)(切点较短的一侧)；对e[0], ..., e[m-1]做Fisher-Yates洗牌的前t步(第i步交换第i项与\n"
    "        第i + pick(v[1+i], m-i)项)，排在前t项的位置上的基因在两个子代之间互换。\n"
    "    使用减少代理时，参与交叉且有至少2个位置不同的一对父代，得到的两个子代都与两个父代不同。\n"
    "\n"
    "随机数:\n"
    "    参数检查通过后，每次调用恰好调用两次np.random.rand，调用的次数和形状只与OldChrom的形状和Npt有关:\n"
    "    (1) np.random.rand(Nind // 2): 第p对的数小于XOVR时该对进行交叉；\n"
    "    (2) np.random.rand(Nind // 2, W): 第p行是第p对的v；洗牌交叉时W = 1 + Lind // 2，\n"
    "        k点交叉时W = min(k, Lind - 1)(Lind < 2时为0)。\n"
    "    因此设定np.random的种子后结果可以重复。\n"
    "\n"
    "注意:\n"
    "    OldChrom必须是numpy的ndarray(不能是其子类)。参数不合法时抛出RuntimeError，且不抽取任何随机数。\n";

const char* const msg_chrom =
    "error in multicross: OldChrom must be a two-dimensional numpy array of numbers. "
    "(种群染色体矩阵OldChrom必须是二维的数值型numpy数组。)";
const char* const msg_xovr = "error in multicross: XOVR must be in [0,1]. (交叉概率XOVR必须在[0, 1]之间。)";
const char* const msg_npt =
    "error in multicross: Npt must be a non-negative int. (交叉点数Npt必须是非负的int类型整数。)";
const char* const msg_flag =
    "error in multicross: SurrogateFlag must be 0 or 1. (减少代理标记SurrogateFlag必须是0或1。)";

// The crossover probability as a double, or the operator's error. None stands for 0.7.
double crossover_probability(const Module& m, PyObject* XOVR) {
    // The same 0.7 stands in the parameter table at the end and in the help text, so the three
    // have to change together.
    if (XOVR == Py_None) return 0.7;
    // Subclasses pass here, so True counts as 1.0 and a NumPy float64 scalar, which derives from
    // Python's float, skips the dtype test below.
    bool number = PyFloat_Check(XOVR) || PyLong_Check(XOVR);
    if (!number) {
        // Other NumPy scalars are accepted by the kind of their dtype: bool, signed, unsigned or
        // floating. A complex scalar is refused, and so is a zero-dimensional array, which is not
        // an instance of np.generic.
        Ref generic = attr(m.np(), "generic");
        int is_scalar = PyObject_IsInstance(XOVR, generic.get());
        if (is_scalar < 0) throw_error_set();
        if (is_scalar) {
            Ref kind = attr(attr(XOVR, "dtype").get(), "kind");
            const char* k = PyUnicode_AsUTF8(kind.get());
            // strchr also finds the terminating zero of its string, so an empty kind has to be
            // ruled out first by testing k[0].
            if (!k) throw_error_set();
            number = k[0] && std::strchr("biuf", k[0]) && k[1] == '\0';
        }
    }
    if (!number) m.fail(msg_xovr);
    Ref f = Ref::steal(PyNumber_Float(XOVR));
    if (!f) {
        // Only an overflow turns into the range message; any other Python error raised by the
        // conversion is passed on as it is.
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw_error_set();
        PyErr_Clear();  // an int too large for a float is far outside [0, 1]
        m.fail(msg_xovr);
    }
    const double x = PyFloat_AS_DOUBLE(f.get());
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(x >= 0.0 && x <= 1.0)) m.fail(msg_xovr);
    return x;
}

// The uniforms returned by np.random.rand, checked against the shape asked for; read in place
// when they are dense float64 (as rand makes them), else converted.
struct Uniforms {
    ArrayView view;
    std::vector<double> copy;
    // Points either into the array's own memory or into `copy`, so a copied Uniforms would still
    // point at the first one's buffer, and the array has to live as long as the pointer is read.
    const double* data = nullptr;
};

// Fills `out` in place because its pointer may refer to its own vector. With ndim 1 the `cols`
// argument is ignored and each row holds one number.
void uniforms(Uniforms& out, const Module& m, const Ref& arr, Py_ssize_t rows, Py_ssize_t cols, int ndim) {
    ArrayView& v = out.view;
    if (!ArrayView::open(v, m, arr.get()) || v.ndim != ndim || v.dim(0) != rows || (ndim == 2 && v.dim(1) != cols) ||
        is_complex(v.elem)) {
        PyErr_SetString(PyExc_ValueError, "np.random.rand returned an array of an unexpected shape or type");
        throw_error_set();
    }
    const Py_ssize_t width = ndim == 2 ? cols : 1;
    // Dense means row-major without gaps: for 3 rows of 4 numbers the strides must be 32 and 8
    // bytes. The stride of an axis of length 1 is never stepped along, so its value doesn't
    // matter, and an empty array passes whatever its strides are.
    const bool dense = v.elem == Elem::F64 && (rows * width == 0 || ((ndim == 1 || v.stride(1) == 8 || cols == 1) &&
                                                                     (v.stride(0) == 8 * width || rows == 1)));
    if (dense) {
        out.data = reinterpret_cast<const double*>(v.data);  // aligned: NumPy's own allocation
        // A misaligned buffer falls through to the copy, which then replaces the pointer just set.
        if (reinterpret_cast<std::uintptr_t>(v.data) % alignof(double) == 0) return;
    }
    gather_doubles(v, out.copy);  // the values rand would have given as float64
    out.data = out.copy.data();
}

// Real genes: unequal values, two NaNs counting as equal (so 0.0 and -0.0 are equal too).
template <class T>
struct DifferReal {
    // Equal bytes are not the test here: 0.0 and -0.0 have different bytes but equal values, and
    // two NaNs may carry different payloads.
    static constexpr bool bytewise = false;
    static constexpr std::size_t size = sizeof(T);
    bool operator()(const char* a, const char* b) const {
        const T x = load<T>(a), y = load<T>(b);
        // x != x holds only for NaN. NaN against 1.0 therefore differs, while NaN against NaN is
        // cancelled by the second half.
        return !(x == y) && !(x != x && y != y);
    }
};
// Any non-zero byte counts as true, so stored bytes 1 and 2 are the same gene.
struct DifferBool {
    static constexpr bool bytewise = false;
    static constexpr std::size_t size = 1;
    bool operator()(const char* a, const char* b) const {
        return (load<std::uint8_t>(a) != 0) != (load<std::uint8_t>(b) != 0);
    }
};
// C++ has no built-in half type to load, and since double holds every half value exactly,
// comparing the widened values changes no result.
struct DifferHalf {
    static constexpr bool bytewise = false;
    static constexpr std::size_t size = 2;
    bool operator()(const char* a, const char* b) const {
        const double x = half_to_double(load<std::uint16_t>(a)), y = half_to_double(load<std::uint16_t>(b));
        return !(x == y) && !(x != x && y != y);
    }
};
// The real part comes first and the imaginary part sizeof(T) bytes later, which is why the gene
// size is twice that of T.
template <class T>
struct DifferComplex {
    static constexpr bool bytewise = false;
    static constexpr std::size_t size = 2 * sizeof(T);
    bool operator()(const char* a, const char* b) const {
        const T xr = load<T>(a), xi = load<T>(a + sizeof(T)), yr = load<T>(b), yi = load<T>(b + sizeof(T));
        // A complex gene is NaN as soon as one part is, so (NaN, 1) and (2, NaN) count as equal
        // although none of their parts match.
        const bool xn = xr != xr || xi != xi, yn = yr != yr || yi != yi;
        return !(xr == yr && xi == yi) && !(xn && yn);
    }
};
// Fills the comparer's place in runs where the surrogate option is off and no genes need
// comparing.
struct DifferNever {
    static constexpr bool bytewise = false;
    static constexpr std::size_t size = 1;
    bool operator()(const char*, const char*) const { return false; }
};

// Checks the four arguments, makes both draws, allocates the result and then picks the kernel
// instance for the gene's size and type. The plan handed to the kernel holds bare pointers, so the
// draws and views stay in this scope until the kernel has returned.
PyObject* multicross_body(Module& m, PyObject* const* args) {
    PyObject* OldChrom = args[0];
    PyObject* XOVR = args[1];
    PyObject* Npt = args[2];
    PyObject* SurrogateFlag = args[3];
    Ref np = m.np();

    // Checks, in parameter order, before anything is drawn.
    if (!is_exact_ndarray(np, OldChrom)) m.fail(msg_chrom);
    // Kept for the result as well: allocating with this very dtype preserves a swapped byte order,
    // so genes can be moved as plain bytes.
    Ref dtype = attr(OldChrom, "dtype");
    char kind;
    {
        Ref kind_str = attr(dtype.get(), "kind");
        const char* k = PyUnicode_AsUTF8(kind_str.get());
        if (!k) throw_error_set();
        if (!(k[0] && std::strchr("biufc", k[0]) && k[1] == '\0')) m.fail(msg_chrom);
        // The letter is copied out because k points into kind_str, which is released at the end of
        // this block.
        kind = k[0];
    }
    ArrayView raw;  // the genes as bytes, in their own byte order
    if (!ArrayView::open_raw(raw, OldChrom) || raw.ndim != 2) m.fail(msg_chrom);

    const double xovr = crossover_probability(m, XOVR);

    // An exact int is required, so True and NumPy integers are refused here, unlike for XOVR.
    if (!PyLong_CheckExact(Npt)) m.fail(msg_npt);
    int overflow = 0;
    long long npt = to_long_long(Npt, overflow);
    // The sign of `overflow` tells which end was passed: an int too far below zero is refused like
    // any negative one, while one too large is clamped on the next line.
    if (overflow < 0 || (overflow == 0 && npt < 0)) m.fail(msg_npt);
    if (overflow > 0) npt = LLONG_MAX;  // more points than any row allows

    if (!PyLong_CheckExact(SurrogateFlag)) m.fail(msg_flag);
    const long long flag = to_long_long(SurrogateFlag, overflow);
    if (overflow != 0 || (flag != 0 && flag != 1)) m.fail(msg_flag);

    const Py_ssize_t N = raw.shape[0], L = raw.shape[1];
    // Integer division leaves an odd last row without a partner: 5 rows give 2 pairs.
    const Py_ssize_t npairs = N / 2;
    // By the rule in the help text, rows of 10 genes need 3 numbers per pair for Npt = 3, and 1 +
    // 10 / 2 = 6 for the shuffle.
    const Py_ssize_t width = static_cast<Py_ssize_t>(crossover::crossover_width(npt, L));

    const Ref rand = random_function(np, "rand");  // the `np` of the checks, one look-up for both draws
    // Both draws are made even when there are no pairs or the width is 0. Swapping them would hand
    // different numbers to each use and change the result for a given seed.
    Ref u1 = draw_rand_with(rand, {npairs});
    Ref u2 = draw_rand_with(rand, {npairs, width});
    Uniforms u_cross, u_more;
    uniforms(u_cross, m, u1, npairs, 0, 1);
    uniforms(u_more, m, u2, npairs, width, 2);

    Ref shape = tuple_of(py_size(N), py_size(L));
    Ref NewChrom = empty_of_dtype(m, shape, dtype);
    char* out = static_cast<char*>(array_data(NewChrom.get()));

    crossover::CrossPlan plan;
    plan.rows = N;
    plan.cols = L;
    plan.itemsize = static_cast<std::size_t>(raw.itemsize);
    plan.npt = npt;
    plan.surrogate = flag == 1;
    plan.xovr = xovr;
    plan.u_cross = u_cross.data;
    plan.u_more = u_more.data;
    plan.width = static_cast<std::size_t>(width);
    const crossover::Block src{raw.data, raw.strides[0], raw.strides[1]};

    // Integer genes differ exactly when their bytes do, in either byte order: compared on the
    // source itself. Every other type through its values in native byte order (NumPy converts a
    // swapped array once), NaNs equal to each other.
    auto run = [&](auto size, const crossover::Block& values, auto differ) {
        crossover::multicross_kernel<decltype(size)::value>(src, values, out, plan, differ);
    };
    using std::integral_constant;
    using Size = std::size_t;
    // These runs need no converted view: either nothing is compared, or integer genes are compared
    // by their bytes.
    if (!plan.surrogate || kind == 'i' || kind == 'u') {
        const bool bytes = plan.surrogate;
        switch (raw.itemsize) {
            // The two arms instantiate different kernels, so the choice of comparer is made once
            // per call and not for each gene.
            case 1:
                bytes ? run(integral_constant<Size, 1>{}, src, crossover::DifferBytes<1>{})
                      : run(integral_constant<Size, 1>{}, src, DifferNever{});
                break;
            case 2:
                bytes ? run(integral_constant<Size, 2>{}, src, crossover::DifferBytes<2>{})
                      : run(integral_constant<Size, 2>{}, src, DifferNever{});
                break;
            case 4:
                bytes ? run(integral_constant<Size, 4>{}, src, crossover::DifferBytes<4>{})
                      : run(integral_constant<Size, 4>{}, src, DifferNever{});
                break;
            case 8:
                bytes ? run(integral_constant<Size, 8>{}, src, crossover::DifferBytes<8>{})
                      : run(integral_constant<Size, 8>{}, src, DifferNever{});
                break;
            // Sizes from here on occur only with the surrogate option off, since NumPy's integers
            // take at most 8 bytes. A gene of any size not listed runs with the constant 0, and
            // plan.itemsize carries its real size.
            case 16: run(integral_constant<Size, 16>{}, src, DifferNever{}); break;
            case 32: run(integral_constant<Size, 32>{}, src, DifferNever{}); break;
            default: run(integral_constant<Size, 0>{}, src, DifferNever{}); break;
        }
        return NewChrom.release();
    }
    // Reached only with the surrogate option on and bool, floating or complex genes.
    ArrayView cmp;
    // One gene size serves both blocks in the kernel, so the converted view must keep the item
    // size of the source.
    if (!ArrayView::open(cmp, m, OldChrom) || cmp.itemsize != raw.itemsize) m.fail(msg_chrom);
    // The strides come from this view and not from `raw`, as a converted array may be laid out
    // differently.
    const crossover::Block values{cmp.data, cmp.stride(0), cmp.stride(1)};
    switch (cmp.elem) {
        case Elem::Bool: run(integral_constant<Size, 1>{}, values, DifferBool{}); break;
        case Elem::F16: run(integral_constant<Size, 2>{}, values, DifferHalf{}); break;
        case Elem::F32: run(integral_constant<Size, 4>{}, values, DifferReal<float>{}); break;
        case Elem::F64: run(integral_constant<Size, 8>{}, values, DifferReal<double>{}); break;
        // sizeof is used because the width of long double depends on the platform.
        case Elem::FLD: run(integral_constant<Size, sizeof(long double)>{}, values, DifferReal<long double>{}); break;
        case Elem::C64: run(integral_constant<Size, 8>{}, values, DifferComplex<float>{}); break;
        case Elem::C128: run(integral_constant<Size, 16>{}, values, DifferComplex<double>{}); break;
        case Elem::CLD:
            run(integral_constant<Size, 2 * sizeof(long double)>{}, values, DifferComplex<long double>{});
            break;
        default: m.fail(msg_chrom);
    }
    return NewChrom.release();
}

// The order of this table is the order in which the body reads args[0] to args[3], so the two must
// be changed together.
const Definition definition{
    "multicross",
    doc,
    {{"OldChrom", required()}, {"XOVR", real(0.7)}, {"Npt", integer(1)}, {"SurrogateFlag", integer(0)}},
    {"RuntimeError"},
    Imports::NumPy,
    multicross_body,
};

}  // namespace

EVOLAB_MODULE(multicross, definition)
