// Parses PowerShell files with tree-sitter's PowerShell grammar and names every place the parse
// found no valid PowerShell (an error node or a missing token). Exit status 1 when there is one,
// 3 when the parser itself could not run.
//
//   node powershell_syntax.cjs FILE...   (web-tree-sitter and tree-sitter-powershell installed beside it)
const { Parser, Language } = require('web-tree-sitter');
const fs = require('fs');

(async () => {
  await Parser.init();
  const language = await Language.load(require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'));
  const parser = new Parser();
  parser.setLanguage(language);
  let faults = 0;
  for (const file of process.argv.slice(2)) {
    const tree = parser.parse(fs.readFileSync(file, 'utf8'));
    const visit = (node) => {
      if (node.isError || node.isMissing) {
        faults++;
        const where = `${file}:${node.startPosition.row + 1}:${node.startPosition.column + 1}`;
        console.log(`${where}: ${node.isMissing ? 'missing ' + node.type : 'not PowerShell'}: ${node.text.slice(0, 60)}`);
        return;
      }
      for (const child of node.children) visit(child);
    };
    visit(tree.rootNode);
  }
  process.exit(faults > 0 ? 1 : 0);
})().catch((error) => {
  console.log(`the parser did not run: ${error}`);
  process.exit(3);
});
