// tourselect: tournament selection, the largest fitness among TourSize rows drawn with replacement.
#include "evolab/common/vector_args.hpp"
#include "kernels/selection.hpp"

#include <cmath>
#include <vector>

namespace {

using namespace evo;

// Runs tournament selection for Python callers: the arguments are checked, the fitness is brought
// into one contiguous array of a C number type, a matrix of uniform numbers is drawn through
// NumPy, and a kernel turns its rows into the indices of the winners. The argument checks come
// before the draw, so a rejected call uses up no random numbers. The definition at the end ties
// the documentation, the parameter defaults and the body together for the module macro.
const char* const doc =
    "tourselect: 锦标赛选择\n"
    "\n"
    "描述:\n"
    "    进行NSel次锦标赛，每次从种群中有放回地随机抽取TourSize个个体，适应度最大者获胜，\n"
    "    返回各次锦标赛获胜者的行索引。\n"
    "\n"
    "语法:\n"
    "    SelIdx = tourselect(FitnV, NSel)\n"
    "    SelIdx = tourselect(FitnV, NSel, TourSize)\n"
    "\n"
    "输入参数:\n"
    "    FitnV    - (array) 种群的适应度，N x 1的列向量或长度为N的一维数组，任意实数类型，\n"
    "               越大越好，可以为负数或无穷大，不能含有NaN；按自身类型精确比较\n"
    "               (整数按整数，float16/32/64按float64，长双精度按长双精度)。\n"
    "    NSel     - (int) 要选出的个体数，非负整数(int或numpy整数，不能是bool)。\n"
    "    TourSize - (int) 可选参数，每次锦标赛的参赛个体数，不小于1，缺省为2(二元锦标赛)。\n"
    "\n"
    "输出参数:\n"
    "    SelIdx   - (array) 新的一维intp数组，长度为NSel，第i个元素为第i次锦标赛获胜者的行索引。\n"
    "\n"
    "随机数:\n"
    "    每次通过参数检查的调用恰好抽取一次np.random.rand(NSel, TourSize)(通过模块的np在调用时查找)。\n"
    "    第i行第k个随机数u对应参赛者floor(u * N)；参赛者按抽取顺序比较，\n"
    "    适应度相等时先抽到者获胜。\n"
    "\n"
    "错误(按检查顺序):\n"
    "    FitnV不是实数列向量或一维数组；NSel不是非负整数；TourSize不是不小于1的整数；\n"
    "    FitnV含有NaN；NSel > 0而FitnV为空；随机数不是形状正确、取值在[0, 1)内的float64数组。\n"
    "\n"
    "复杂度:\n"
    "    O(N + NSel * TourSize)。\n";

const char* const msg_fitness =
    "error in tourselect: FitnV must be a column (N x 1) or a one-dimensional array of real numbers. "
    "(适应度FitnV必须是由实数组成的列向量(N x 1)或一维数组。)";
const char* const msg_nsel = "error in tourselect: NSel must be a non-negative int. (选择个数NSel必须是非负整数。)";
const char* const msg_size =
    "error in tourselect: TourSize must be an int of at least 1. (锦标赛规模TourSize必须是不小于1的整数。)";
const char* const msg_nan = "error in tourselect: FitnV must not hold NaN. (适应度FitnV不能含有NaN。)";
const char* const msg_empty =
    "error in tourselect: FitnV must not be empty when NSel > 0. (NSel大于0时适应度FitnV不能为空。)";
const char* const msg_draw =
    "error in tourselect: np.random.rand must return a float64 array of shape (NSel, TourSize) with values in [0, 1). "
    "(np.random.rand必须返回形状为(NSel, TourSize)、取值在[0, 1)内的float64数组。)";

// Walks the column element by element through c.at(i), so strided or misaligned data and narrower
// types end up as adjacent values of C. The caller keeps the vector alive for as long as it uses a
// pointer into it.
template <class C>
std::vector<C> fitness_values(const vecargs::Column& c) {
    std::vector<C> f(static_cast<size_t>(c.n));
    for (Py_ssize_t i = 0; i < c.n; ++i) f[static_cast<size_t>(i)] = load_as<C>(c.view.elem, c.at(i));
    return f;
}

// Integers cannot hold NaN and give false without a scan. Floating types other than double are
// scanned in full, with no early exit.
template <class C>
bool has_nan(const C* f, size_t n) {
    if constexpr (std::is_same_v<C, double>) {
        return selection::tournament::any_nan(f, n);
    } else {
        bool nan = false;
        if constexpr (std::is_floating_point_v<C>)
            for (size_t i = 0; i < n; ++i) nan |= std::isnan(f[i]);
        return nan;
    }
}

PyObject* tourselect_body(Module& m, PyObject* const* args) {
    vecargs::Column column;
    if (vecargs::read_column(m, args[0], column) != vecargs::Shape::Ok) m.fail(msg_fitness);
    Py_ssize_t nsel = 0, size = 0;
    if (!vecargs::read_count(args[1], 0, nsel)) m.fail(msg_nsel);
    if (!vecargs::read_count(args[2], 1, size)) m.fail(msg_size);
    return with_canonical(column.view.elem, [&](auto tag) -> PyObject* {
        using C = typename decltype(tag)::type;
        // Complex elements arrive as a struct with re and im, which has no ordering, so they get
        // the same message as a wrong shape.
        if constexpr (!std::is_arithmetic_v<C>) {
            m.fail(msg_fitness);
        } else {
            // float64 in native order and aligned is read in place; anything else is copied once.
            std::vector<C> copy;
            const C* f = nullptr;
            if constexpr (std::is_same_v<C, double>) {
                // Adjacent doubles lie 8 bytes apart; with at most one element the stride is not
                // used, so its value does not matter. Reading a misaligned double through a
                // pointer is undefined in C++, hence the address test.
                if (column.view.elem == Elem::F64 && (column.stride == 8 || column.n <= 1) &&
                    reinterpret_cast<std::uintptr_t>(column.view.data) % alignof(double) == 0)
                    f = reinterpret_cast<const double*>(column.view.data);
            }
            if (!f) {
                copy = fitness_values<C>(column);
                f = copy.data();
            }
            if (has_nan(f, static_cast<size_t>(column.n))) m.fail(msg_nan);
            // An empty population passes when nsel is 0: the draw then has no rows and the result
            // is an empty index array.
            if (column.n == 0 && nsel > 0) m.fail(msg_empty);
            Ref R = vecargs::draw_uniform(m, nsel, size);
            ArrayView u;
            if (!vecargs::uniform_view(m, R.get(), {nsel, size}, u)) m.fail(msg_draw);
            Ref SelIdx = empty_array(m, {nsel}, "intp");
            auto* out = static_cast<std::intptr_t*>(array_data(SelIdx.get()));
            // Both strides go to the kernel, so the drawn matrix need not be contiguous.
            const selection::Draws d{u.data, u.stride(0), u.stride(1)};
            if (!selection::tournament::select(f, static_cast<size_t>(column.n), d, static_cast<size_t>(nsel),
                                               static_cast<size_t>(size), out))
                m.fail(msg_draw);
            return SelIdx.release();
        }
    });
}

// The body reads args[0] to args[2] in the order of this list; the default of 2 fills the third
// when the caller omits it.
const Definition definition{
    "tourselect",
    doc,
    {{"FitnV", required()}, {"NSel", required()}, {"TourSize", integer(2)}},
    {"RuntimeError"},
    Imports::NumPy,
    tourselect_body,
};

}  // namespace

EVOLAB_MODULE(tourselect, definition)
