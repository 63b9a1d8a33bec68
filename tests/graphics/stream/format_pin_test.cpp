
namespace {

// A comment handler that keeps every comment it reads.
class Recording_Comment : public TK_Comment {
public:
    explicit Recording_Comment(std::vector<std::string> &out) : m_out(out) {}
    TK_Status Execute(BStreamFileToolkit &tk) override
    {
        m_out.push_back(GetComment());
        return TK_Comment::Execute(tk);
    }

private:
    std::vector<std::string> &m_out;
};

} // namespace

TEST(FormatPin, CommentsReadBackWhateverTheBlocksAndMode)
{
    // The texts the comment stream holds, made here from the same
    // generator, after the header comment.
    std::vector<std::string> expected;
    uint32_t state = 5;
    for (int i = 0; i < 200; ++i) {
        state = state * 1664525u + 1013904223u;
        std::string text;
        for (uint32_t n = state % 3000, s = state; n > 0; --n) {
            s = s * 69069u + 1u;
            text += static_cast<char>(' ' + (s >> 24) % 90);
        }
        expected.push_back(text);
    }
    for (int flags : {0, int(TK_Disable_Compression)}) {
        std::vector<char> stream = comment_stream(flags, 32768);
        for (TK_Status mode : {TK_Normal, TK_Single}) {
            for (size_t block : {size_t(1), size_t(3), size_t(1000), size_t(70000)}) {
                std::vector<std::string> read;
                Test_Toolkit tk;
                tk.SetOpcodeHandler(';', new Recording_Comment(read));
                TK_Status status = TK_Pending;
                size_t at = 0;
                for (int guard = 0; guard < 1 << 22 && at < stream.size(); ++guard) {
                    size_t n = std::min(block, stream.size() - at);
                    status = tk.ParseBuffer(stream.data() + at, static_cast<int>(n), mode);
                    if (status != TK_Pending && status != TK_Complete)
                        break;
                    at += n - static_cast<size_t>(tk.Unused());
                }
                EXPECT_EQ(status, TK_Complete) << flags << " " << mode << " " << block;
                ASSERT_EQ(read.size(), expected.size() + 1) << flags << " " << mode << " " << block;
                EXPECT_EQ(read[0].substr(0, 8), "; TSF V1");
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(read[i + 1], expected[i]) << flags << " " << mode << " " << block << " #" << i;
            }
        }
    }
}
