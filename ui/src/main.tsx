import { startFrontEnd } from "./start";
import "./styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("page element #root is missing");
startFrontEnd(root);
